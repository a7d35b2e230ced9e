// Which input point each hull vertex stands for, found after the hull is
// built so that the clean-up's fast paths carry nothing extra.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// Moves p towards centre by factor, axis by axis, as the negative skin width does.
inline void ShrinkPoint(Vector3& p, const Vector3& centre, double factor) {
    p.x = centre.x + factor * (p.x - centre.x);
    p.y = centre.y + factor * (p.y - centre.y);
    p.z = centre.z + factor * (p.z - centre.z);
}

// The steps that take an input point to a cleaned point in the caller's
// units: each coordinate times recip, then times scale, then (with shrink)
// ShrinkPoint.
struct CleanedPointMap {
    Vector3 recip;
    Vector3 scale;
    bool shrink = false;
    Vector3 centre = {0.0, 0.0, 0.0};
    double factor = 1.0;
};

// A malloc'ed block of vertexCount entries: for each vertex the lowest input
// index whose mapped coordinates equal the vertex's bit for bit, else -1.
int32_t* FindVertexSources(const double* points, uint32_t stride, uint32_t count, const CleanedPointMap& map,
                           const Vector3* vertices, uint32_t vertexCount);

}  // namespace hullsmith

// Small vector helpers of the measures (kept apart from the library's own
// geometry, whose order of operations is fixed for its results' sake).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "measures/HullMeasures.h"

namespace hullsmith {
namespace measures {

struct V3 {
    double x, y, z;
};
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(V3 a) { return std::sqrt(Dot(a, a)); }

// A power of two that brings magnitude into [0.5, 1): scaling by it is exact
// (away from the subnormals) and keeps squares and cubes of coordinates from
// overflowing or vanishing. 1 for 0 or a magnitude that is not finite.
inline double UnitFor(double magnitude) {
    if (!(magnitude > 0) || !std::isfinite(magnitude)) return 1.0;
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    return std::ldexp(1.0, -exponent);
}

// The point of triangle abc closest to p (Ericson, Real-Time Collision
// Detection, 5.1.5): by the Voronoi region of p among vertices, edges and face.
inline V3 ClosestPointOnTriangle(V3 p, V3 a, V3 b, V3 c) {
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The surface's faces as triangle fans from each face's first vertex.
template <typename Visit>
void ForEachTriangle(const SurfaceView& s, Visit visit) {
    size_t at = 0;
    for (size_t f = 0; f < s.faceCount; ++f) {
        const uint32_t size = s.faceSizes != nullptr ? s.faceSizes[f] : 3;
        const uint32_t* face = s.indices + at;
        at += size;
        bool valid = size >= 3;
        for (uint32_t k = 0; k < size && valid; ++k) valid = face[k] < s.vertexCount;
        if (!valid) continue;
        for (uint32_t k = 1; k + 1 < size; ++k) visit(face[0], face[k], face[k + 1]);
    }
}

}  // namespace measures
}  // namespace hullsmith

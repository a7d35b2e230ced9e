// Incremental hull growth from a start tetrahedron.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

struct Tetrahedron {
    int p[4];
};

// Four well-spread point indices, oriented so that the fourth lies on the
// positive side of the first three; all -1 when the cloud has none.
Tetrahedron StartTetrahedron(const Vector3* points, int count, int32_t* allow);

// Grows a closed, outward-wound triangle hull of the points in
// WorkingTriangles, on at most max(4, vertexLimit) of them (0: no limit).
// Returns 1 on success and 0 (table untouched) when count < 4 or the cloud has
// no start tetrahedron. Also 0 when the grown mesh is not closed (every live
// triangle's neighbours live and naming it back) or has a hull vertex more
// than the growth tolerance above a triangle (a fold), which extreme clouds
// can cause; its triangles are then destroyed and the table released. Expects an empty table; the caller empties it again.
int GrowHull(const Vector3* points, int count, int vertexLimit);

}  // namespace hullsmith

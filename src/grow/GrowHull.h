// Incremental hull growth from a start tetrahedron.
#pragma once

#include <atomic>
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
// no start tetrahedron. A grown mesh that is not closed (every live
// triangle's neighbours live and naming it back) or has a hull vertex more
// than the growth tolerance above a triangle (a fold: flat faces of boxes,
// thin shells and extreme clouds can cause one) is no hull: it is replaced
// by the convex hull of the growth's vertices under exact orientation tests,
// which holds every one of them (gFoldRepairs counts these). Expects an empty
// table; the caller empties it again.
int GrowHull(const Vector3* points, int count, int vertexLimit);

// How many growths ended folded or torn and were rebuilt from their vertices
// (for tests and measurements).
extern std::atomic<uint64_t> gFoldRepairs;

}  // namespace hullsmith

// The merge pass of a large cloud from the list of its near pairs.
//
// Every kept point is an input point, so the linear search's first kept
// point near a newcomer is the lowest slot that still holds one of the
// newcomer's near partners met before it, and whether every point a kept
// point stands for lies near the newcomer is whether they are all among
// those partners. Given every pair of input points within epsilon of each
// other on all three axes (the merge's own comparison, which gives the same
// answer either way round), one pass in input order over a few numbers per
// point gives the linear search's kept points and replacements. The pairs
// come from a sort of packed positions and one sweep through it, both in
// order through memory.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// The merge pass of MergeNearPoints (same arguments; lo and hi bound the
// points after recip, all finite; epsilon positive and finite) from the
// near pairs: exactly the linear search's kept points. False, with out
// holding nothing of use, when the positions do not fit their packed form
// (more than 2^21 cells of two epsilons on an axis), when there is no room
// (the points with their places in neighbouring columns take more than one
// and a half words a point), when more than half the first points are
// copies of earlier ones, or when the sweep's budget of pair tests (64 a
// word) or of pairs (2 a word) runs out (copies of one point, a surface
// dense for epsilon); the caller then takes another path. The sweep is
// split over slabs of rows, one thread each, as JobsFor allows.
bool MergeFromNearPairs(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                        const Vector3& centre, double epsilon, const Vector3& lo, const Vector3& hi, Vector3* out,
                        uint32_t& keptCount);

}  // namespace hullsmith

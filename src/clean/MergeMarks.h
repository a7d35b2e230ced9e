// Before the merge pass: which points may have a near point at all.
//
// On a large cloud most points have no other point within epsilon on all
// three axes. Such a point meets no kept point near it (every kept point is
// an input point) and no later point takes its place, so the merge pass
// appends it without a search, and its table holds only the others: a table
// that fits in the caches instead of random reads all over memory. Finding
// them takes a sort of packed positions and one sweep through it, both in
// order through memory.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// Whether bit i of the marks is set.
inline bool MayMerge(const uint64_t* mayMerge, uint32_t i) { return ((mayMerge[i >> 6] >> (i & 63)) & 1) != 0; }

// Sets bit i of mayMerge (count bits, cleared by the caller) for every point
// i that may have another point within epsilon on all three axes, and sets
// marked to how many were set; every point with such a partner is among them
// (a few others may be). Points are read as MergeNearPoints reads them (lo
// and hi bound them, all finite). False, with mayMerge of no use, when the
// positions do not fit their packed form, when there is no room, or when a
// sample shows that most points would be marked (a dense surface: the merge
// pass then gains nothing).
bool MarkPointsThatMayMerge(const double* points, uint32_t stride, uint32_t count, const Vector3* recip, double epsilon,
                            const Vector3& lo, const Vector3& hi, uint64_t* mayMerge, uint32_t& marked);

}  // namespace hullsmith

// The merge pass on a spatial hash whose cell keys, position tags and point
// numbers share one word per table slot.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// The merge pass of MergeNearPoints (same arguments; lo and hi bound the
// points after recip, all finite) on a grid of cells four epsilons wide.
// Gives exactly the linear search's kept points. Returns false, with out
// holding nothing of use, when the grid does not fit its packed form (more
// than 2^21 cells on an axis, or cell key and point number together wider
// than 63 bits) or its table overflows; the caller then takes another path.
bool MergeWithPackedGrid(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                         const Vector3& centre, double epsilon, const Vector3& lo, const Vector3& hi, Vector3* out,
                         uint32_t& keptCount);

}  // namespace hullsmith

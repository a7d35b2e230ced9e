// What the point-search sources share: the range limits of the exact
// bounds and the tree rebuild the prune needs.
#pragma once

#include <cmath>

#include "hull/core/PointSearch.h"

namespace hullsmith {
namespace point_search {

constexpr double kMaxMagnitude = 1e150;  // products with a direction of the same size stay finite
// Candidate sets and the prune reason about distances: keep the squares far from under- and overflow.
constexpr double kCandidateMinMagnitude = 1e-100;
constexpr double kCandidateMaxMagnitude = 1e100;

inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A plain comparison (the values are finite): std::fmax is a call.
inline double Larger(double a, double b) { return b > a ? b : a; }

inline double MaxAbs(const Vector3& v) {
    const double a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    const double ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// Hints that address will be read soon. The points are read in tree order,
// scattered over memory for a cloud in no particular order: fetching ahead
// lets the misses overlap.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Rebuilds the tree over the points listed in s.order[0 .. s.active), which
// keep the Morton order of the first build. False (the tree held is kept)
// when there is no room.
bool RebuildTree(PointSearch& s);

}  // namespace point_search
}  // namespace hullsmith

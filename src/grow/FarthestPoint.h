// Extreme-point search: which point of a cloud lies farthest along a direction.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// Values of the allow flags shared by one hull growth.
enum : int32_t {
    ALLOW_REJECTED = 0,   // never returned again during this hull computation
    ALLOW_CANDIDATE = 1,  // not yet tested by the cone probe
    ALLOW_CONFIRMED = 3,  // passed the cone probe once
};

// Index of the point with the greatest Dot(point, dir); lowest index on ties.
// An empty array yields 0.
int FarthestPoint(const Vector3* points, int count, const Vector3& dir);

// The same over points whose allow flag is non-zero; -1 when none is allowed.
int FarthestAllowedPoint(const Vector3* points, int count, const Vector3& dir, const int32_t* allow);

// A farthest allowed point that stays farthest when dir is tilted around a
// small cone. Candidates that fail are rejected for the rest of the hull
// computation. Answers -1 when no allowed point is left.
int StableFarthestPoint(const Vector3* points, int count, const Vector3& dir, int32_t* allow);

}  // namespace hullsmith

// The probe directions of the cone test of StableFarthestPoint.
#pragma once

#include "base/Vector3.h"

namespace hullsmith {

// Probes sit at 0, 5, ..., 360 degrees around the cone (360 included); main
// probes every 45 degrees, that is every kConeSweepSteps probes.
constexpr int kConeProbeCount = 73;
constexpr int kConeSweepSteps = 9;

// dir tilted by the cone radius 0.025 (single precision) towards
// sin(t) u + cos(t) v, t = 5 * step degrees: the very bits of the plain
// cone test's probe at that angle, with the sines taken from a table.
Vector3 ConeProbe(const Vector3& dir, const Vector3& u, const Vector3& v, int step);

}  // namespace hullsmith

// The probe directions of the cone test of StableFarthestPoint.
#pragma once

#include "base/Vector3.h"

namespace hullsmith {

// Probes sit at 0, 5, ..., 360 degrees around the cone (360 included); main
// probes every 45 degrees, that is every kConeSweepSteps probes.
constexpr int kConeProbeCount = 73;
constexpr int kConeSweepSteps = 9;

namespace cone_probe {
constexpr double kConeRadius = double(0.025f);

// The sines and cosines of the probes' angles, made once when the library loads.
struct SineTable {
    double sine[kConeProbeCount];
    double cosine[kConeProbeCount];
    SineTable();
};
extern const SineTable kSines;
}  // namespace cone_probe

// dir tilted by the cone radius 0.025 (single precision) towards
// sin(t) u + cos(t) v, t = 5 * step degrees: the very bits of the plain
// cone test's probe at that angle, with the sines taken from a table. Inline:
// a cone test makes a few dozen of them.
inline Vector3 ConeProbe(const Vector3& dir, const Vector3& u, const Vector3& v, int step) {
    const double s = cone_probe::kSines.sine[step];
    const double c = cone_probe::kSines.cosine[step];
    return dir + (u * s + v * c) * cone_probe::kConeRadius;
}

}  // namespace hullsmith

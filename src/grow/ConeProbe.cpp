#include "grow/ConeProbe.h"

#include "base/Trig.h"

namespace hullsmith {

namespace {
constexpr double kConeRadius = double(0.025f);

struct SineTable {
    double sine[kConeProbeCount];
    double cosine[kConeProbeCount];

    SineTable() {
        for (int j = 0; j < kConeProbeCount; ++j) {
            const double angle = (5.0 * j) * kDegreesToRadians;
            sine[j] = RoundedSin(angle);
            cosine[j] = RoundedCos(angle);
        }
    }
};

const SineTable& Table() {
    static const SineTable table;
    return table;
}
}  // namespace

Vector3 ConeProbe(const Vector3& dir, const Vector3& u, const Vector3& v, int step) {
    const SineTable& t = Table();
    const double s = t.sine[step];
    const double c = t.cosine[step];
    return dir + (u * s + v * c) * kConeRadius;
}

}  // namespace hullsmith

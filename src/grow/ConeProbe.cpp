/*
 * Fills the sine and cosine table that ConeProbe reads by step number.
 */
#include "grow/ConeProbe.h"

#include "base/Trig.h"

namespace hullsmith {
namespace cone_probe {

SineTable::SineTable() {
    for (int j = 0; j < kConeProbeCount; ++j) {
        // Step 9 is 45 degrees, step 72 is 360.
        const double angle = (5.0 * j) * kDegreesToRadians;
        sine[j] = RoundedSin(angle);
        cosine[j] = RoundedCos(angle);
    }
}

const SineTable kSines;

}  // namespace cone_probe
}  // namespace hullsmith

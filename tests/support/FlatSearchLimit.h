// Sets, for one scope, up to how many searched points the cone tests scan
// them all side by side (0 runs the point tree alone, INT32_MAX the
// side-by-side scans from the first search on) and from how many points the
// build sets aside those inside the hull of the diagonal extremes (0:
// always; INT32_MAX: never).
#pragma once

#include <cstdint>

#include "search/PointSearch.h"

namespace hullsmith {
namespace testing_support {

class FlatSearchLimit {
public:
    explicit FlatSearchLimit(int32_t flatMost, int32_t reserveFrom = gReserveFrom)
        : mFlatMost(gFlatSearchMost), mReserveFrom(gReserveFrom) {
        gFlatSearchMost = flatMost;
        gReserveFrom = reserveFrom;
    }
    ~FlatSearchLimit() {
        gFlatSearchMost = mFlatMost;
        gReserveFrom = mReserveFrom;
    }
    FlatSearchLimit(const FlatSearchLimit&) = delete;
    FlatSearchLimit& operator=(const FlatSearchLimit&) = delete;

private:
    int32_t mFlatMost;
    int32_t mReserveFrom;
};

}  // namespace testing_support
}  // namespace hullsmith

// Sets, for one scope, up to how many searched points the cone tests scan
// them all side by side: 0 runs the point tree alone, INT32_MAX the
// side-by-side scans from the first search on.
#pragma once

#include <cstdint>

#include "hull/core/PointSearch.h"

namespace hullsmith {
namespace testing_support {

class FlatSearchLimit {
public:
    explicit FlatSearchLimit(int32_t most) : mKept(gFlatSearchMost) { gFlatSearchMost = most; }
    ~FlatSearchLimit() { gFlatSearchMost = mKept; }
    FlatSearchLimit(const FlatSearchLimit&) = delete;
    FlatSearchLimit& operator=(const FlatSearchLimit&) = delete;

private:
    int32_t mKept;
};

}  // namespace testing_support
}  // namespace hullsmith

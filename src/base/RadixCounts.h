// A step the radix sorts share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hullsmith {

// Turns the counts of a radix pass's digits into the place where each
// digit's run starts (exclusive prefix sums), for the scatter that follows.
inline void CountsToStarts(uint32_t* counts, size_t digits) {
    uint32_t sum = 0;
    for (size_t d = 0; d < digits; ++d) {
        const uint32_t n = counts[d];
        counts[d] = sum;
        sum += n;
    }
}

}  // namespace hullsmith

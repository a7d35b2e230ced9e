// Bit and memory helpers with compiler builtins where there are any and
// plain code elsewhere, and the one switch between the SSE2 code of the
// scans and their plain twins.
//
// HULLSMITH_SSE2 is 1 where the scans use SSE2 intrinsics: on any x86 build
// with SSE2 (x86-64 always), unless HULLSMITH_SCALAR is defined, which builds
// every scan's plain branch instead (the test suite builds that way too).
// Both branches round every product and sum alike, so their results are the
// same bit for bit.
#pragma once

#include <cassert>
#include <cstdint>

#if defined(__SSE2__) && !defined(HULLSMITH_SCALAR)
#define HULLSMITH_SSE2 1
#else
#define HULLSMITH_SSE2 0
#endif

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace hullsmith {

// Hints that address will be read soon, so that misses can overlap.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The number of the lowest set bit of v, which is not 0.
inline uint32_t LowestBit(uint32_t v) {
    assert(v != 0);
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctz(v));
#elif defined(_MSC_VER)
    unsigned long at;
    _BitScanForward(&at, v);
    return static_cast<uint32_t>(at);
#else
    uint32_t at = 0;
    for (; (v & 1u) == 0; v >>= 1) ++at;
    return at;
#endif
}

inline uint32_t LowestBit(uint64_t v) {
    assert(v != 0);
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctzll(v));
#else
    const uint32_t low = static_cast<uint32_t>(v);
    return low != 0 ? LowestBit(low) : 32 + LowestBit(static_cast<uint32_t>(v >> 32));
#endif
}

// The number of the highest set bit of v, which is not 0.
inline uint32_t HighestBit(uint64_t v) {
    assert(v != 0);
#if defined(__GNUC__)
    return 63u - static_cast<uint32_t>(__builtin_clzll(v));
#else
    uint32_t at = 0;
    for (; v > 1; v >>= 1) ++at;
    return at;
#endif
}

// The number of bits set in v.
inline uint32_t PopCount(uint64_t v) {
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_popcountll(v));
#else
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
#endif
}

// The number of bits v needs: 0 for 0.
inline uint32_t BitWidth(uint64_t v) {
    uint32_t width = 0;
    for (; v != 0; v >>= 1) ++width;
    return width;
}

}  // namespace hullsmith

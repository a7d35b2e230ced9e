// Small pieces shared by the merge pass's searches.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/Vector3.h"

namespace hullsmith {

// Point i of an array read at stride bytes, each coordinate times recip when
// recip is given. The stride may leave points unaligned: the bytes are copied out.
inline Vector3 ReadMergePoint(const double* points, uint32_t stride, uint32_t i, const Vector3* recip) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(points) + static_cast<size_t>(i) * stride;
    Vector3 p;
    std::memcpy(&p.x, at, sizeof(double));
    std::memcpy(&p.y, at + sizeof(double), sizeof(double));
    std::memcpy(&p.z, at + 2 * sizeof(double), sizeof(double));
    if (recip != nullptr) p = {p.x * recip->x, p.y * recip->y, p.z * recip->z};
    return p;
}

// The number of bits v needs (0 for 0).
inline uint32_t BitWidth(uint64_t v) {
    uint32_t width = 0;
    for (; v != 0; v >>= 1) ++width;
    return width;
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

// Squared distance, summed z, y, x.
inline double SquaredDistanceZYX(const Vector3& p, const Vector3& c) {
    const Vector3 d = p - c;
    return d.z * d.z + d.y * d.y + d.x * d.x;
}

// Within epsilon on all three axes (strict).
inline bool IsNear(const Vector3& k, const Vector3& q, double epsilon) {
    return std::fabs(k.x - q.x) < epsilon && std::fabs(k.y - q.y) < epsilon && std::fabs(k.z - q.z) < epsilon;
}

}  // namespace hullsmith

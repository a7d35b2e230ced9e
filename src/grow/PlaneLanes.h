// The growth's plane tests run many at a time: one point against the kept
// planes of every listed triangle (the sweeps of a step), one plane against
// every hull vertex (the closing check), and the greatest kept rise. Four
// lanes (AVX) where the processor has them, else two (SSE2), else plain
// code; every lane rounds each difference, product and sum as the plain
// code does, in the same order, so the answers are the same bit for bit.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {
namespace growth {

// What a sweep keeps of each listed triangle, one column per term: its
// cross product (cx, cy, cz), its first corner (ax, ay, az) and the square
// its plane test compares with (SettleLimit's).
struct PlaneColumns {
    const double* cx;
    const double* cy;
    const double* cz;
    const double* ax;
    const double* ay;
    const double* az;
    const double* limit;
};

// For every k below count, AboveTriangleSettledBy of entry k and p: bit k of
// maybe (k / 64, bit k % 64) is set when the answer is not 0, bit k of sure
// when it is 1. Both hold (count + 63) / 64 words.
void SettleAgainst(const PlaneColumns& planes, int32_t count, const Vector3& p, uint64_t* maybe, uint64_t* sure);

// Whether some point of the columns (x, y, z blocks of count each) lies more
// than epsilon above the plane through a with unit normal n: Dot(n, p - a) >
// epsilon, each product rounded as Dot rounds it (a NaN is above nothing).
bool AnyAbove(const double* xs, const double* ys, const double* zs, int32_t count, const Vector3& n, const Vector3& a,
              double epsilon);

// The greatest of values[0 .. count) into high, or false when one of them is
// not a number (high is then not set). -HUGE_VAL for none.
bool GreatestValue(const double* values, int32_t count, double& high);

// The first k below count with values[k] == value, or count for none.
int32_t FirstEqual(const double* values, int32_t count, double value);

}  // namespace growth
}  // namespace hullsmith

#include "base/Trig.h"

#include <cstdint>
#include <cstring>

// How the correctly rounded result is reached with double arithmetic alone:
//
// 1. |x| is written as n * pi/2 + r with |r| <= pi/4 (a hair more when n is
//    rounded up). Every partial product of n and the words of a multi-word
//    pi/2 (Cody-Waite, below 2^20) or of |x| and the bits of 2/pi
//    (Payne-Hanek, above) is formed exactly and summed exactly as a floating-
//    point expansion, so even the closest approach of a double to a multiple
//    of pi/2 (about 2^-61) keeps more than 120 correct bits of r.
// 2. sin(r) = r * S(r^2) or cos(r) = C(r^2) is evaluated by Horner's rule in
//    double-double (about 2^-100 relative error); the high-order terms, too
//    small to need it, are done in plain double.
// 3. The double-double hi + lo is rounded once to nearest-even. That is the
//    correctly rounded value unless the exact result lies within about
//    2^-100 of a rounding boundary, which no double is known to come close to.
//
// Only +, -, * and / on doubles are used, with no fused multiply-add, so the
// bits are the same on every IEEE double build (SSE2 on 32-bit x86).
//
// Non-finite input gives NaN. Every finite input is reduced exactly, so the
// result is correctly rounded over the whole double range; above 2^20 the
// reduction is slower (about twenty exact products instead of seven).

namespace hullsmith {

namespace {

// ---- Constants (printed by tests/base/trig/PrintTrigConstants.cpp from MPFR) ----

// pi/2 as a sum of doubles, each the nearest double to what is left.
constexpr double kPiOverTwo[4] = {
    0x1.921fb54442d18p+0,
    0x1.1a62633145c07p-54,
    -0x1.f1976b7ed8fbcp-110,
    0x1.4cf98e804177dp-164,
};

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// 2/pi = sum of kTwoOverPiChunks[j] * 2^(-24 (j + 1)); every chunk is an integer below 2^24.
constexpr int kTwoOverPiChunkCount = 56;
constexpr double kTwoOverPiChunks[kTwoOverPiChunkCount] = {
    10680707.0, 7228996.0,  1387004.0,  2578385.0,  16069853.0, 12639074.0, 9804092.0, 4427841.0,
    16666979.0, 11263675.0, 12935607.0, 2387514.0,  4345298.0,  14681673.0, 3074569.0, 13734428.0,
    16653803.0, 1880361.0,  10960616.0, 8533493.0,  3062596.0,  8710556.0,  7349940.0, 6258241.0,
    3772886.0,  3769171.0,  3798172.0,  8675211.0,  12450088.0, 3874808.0,  9961438.0, 366607.0,
    15675153.0, 9132554.0,  7151469.0,  3571407.0,  2607881.0,  12013382.0, 4155038.0, 6285869.0,
    7677882.0,  13102053.0, 15825725.0, 473591.0,   9065106.0,  15363067.0, 6271263.0, 9264392.0,
    5636912.0,  4652155.0,  7056368.0,  13614112.0, 10155062.0, 1944035.0,  9527646.0, 15080200.0,
};

// Taylor coefficients (-1)^k / (2k+1)! of sin(r)/r and (-1)^k / (2k)! of cos(r)
// in powers of r^2: the nearest double, and for the first kPairTerms the rest.
constexpr int kPairTerms = 9;

constexpr int kSinTerms = 16;
constexpr double kSinSeriesHi[kSinTerms] = {
    0x1p+0,
    -0x1.5555555555555p-3,
    0x1.1111111111111p-7,
    -0x1.a01a01a01a01ap-13,
    0x1.71de3a556c734p-19,
    -0x1.ae64567f544e4p-26,
    0x1.6124613a86d09p-33,
    -0x1.ae7f3e733b81fp-41,
    0x1.952c77030ad4ap-49,
    -0x1.2f49b46814157p-57,
    0x1.71b8ef6dcf572p-66,
    -0x1.761b41316381ap-75,
    0x1.3f3ccdd165fa9p-84,
    -0x1.d1ab1c2dccea3p-94,
    0x1.259f98b4358adp-103,
    -0x1.434d2e783f5bcp-113,
};
constexpr double kSinSeriesLo[kPairTerms] = {
    0x0p+0,
    -0x1.5555555555555p-57,
    0x1.1111111111111p-63,
    -0x1.a01a01a01a01ap-73,
    -0x1.c154f8ddc6cp-73,
    0x1.c062e06d1f209p-80,
    0x1.f28e0cc748ebep-87,
    -0x1.1d8656b0ee8cbp-97,
    0x1.ac981465ddc6cp-103,
};

constexpr int kCosTerms = 17;
constexpr double kCosSeriesHi[kCosTerms] = {
    0x1p+0,
    -0x1p-1,
    0x1.5555555555555p-5,
    -0x1.6c16c16c16c17p-10,
    0x1.a01a01a01a01ap-16,
    -0x1.27e4fb7789f5cp-22,
    0x1.1eed8eff8d898p-29,
    -0x1.93974a8c07c9dp-37,
    0x1.ae7f3e733b81fp-45,
    -0x1.6827863b97d97p-53,
    0x1.e542ba4020225p-62,
    -0x1.0ce396db7f853p-70,
    0x1.f2cf01972f578p-80,
    -0x1.88e85fc6a4e5ap-89,
    0x1.0a18a2635085dp-98,
    -0x1.3932c5047d60ep-108,
    0x1.434d2e783f5bcp-118,
};
constexpr double kCosSeriesLo[kPairTerms] = {
    0x0p+0,
    0x0p+0,
    0x1.5555555555555p-59,
    0x1.f49f49f49f49fp-65,
    0x1.a01a01a01a01ap-76,
    -0x1.cbbc05b4fa99ap-76,
    -0x1.2aec959e14c06p-83,
    -0x1.05d6f8a2efd1fp-92,
    0x1.1d8656b0ee8cbp-101,
};

// Below this sin(x) rounds to x and cos(x) to 1: x^2/6 and x^2/2 are under
// half an ulp of the result even just below a power of two.
constexpr double kTinyArgument = 0x1p-27;
// Above this n * pi/2 with four words of pi/2 is no longer accurate enough.
constexpr double kCodyWaiteLimit = 0x1p+20;
constexpr double kLargestDouble = 0x1.fffffffffffffp+1023;

// ---- Error-free transformations and double-double arithmetic ----

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, provided |a| >= |b| (or a == 0).
DoubleDouble FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b exactly, whatever their magnitudes.
DoubleDouble TwoSum(double a, double b) {
    const double s = a + b;
    const double bVirtual = s - a;
    const double aVirtual = s - bVirtual;
    return {s, (a - aVirtual) + (b - bVirtual)};
}

// Dekker's split into two halves of at most 26 significant bits each.
DoubleDouble Split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a * b exactly (no fused multiply-add is used, so the low part is built by hand).
DoubleDouble TwoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = Split(a);
    const DoubleDouble bs = Split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

// a + b when |b| is at most a third of |a|, so that nothing cancels.
DoubleDouble AddWithoutCancellation(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = TwoSum(a.hi, b.hi);
    return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// Nearest integer, ties to even (exact).
double RoundToInteger(double v) {
    constexpr double kTwoTo52 = 0x1p+52;
    if (v >= kTwoTo52 || v <= -kTwoTo52) return v;  // already an integer
    if (v >= 0) return (v + kTwoTo52) - kTwoTo52;
    return -((-v + kTwoTo52) - kTwoTo52);
}

// 2^k for k in the normal range.
double PowerOfTwo(int k) {
    const uint64_t bits = static_cast<uint64_t>(k + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ---- Exact sums: nonoverlapping expansions (Shewchuk) ----

// The exact sum of its parts, held in increasing magnitude with no zeros.
struct Expansion {
    static constexpr int kCapacity = 64;
    double part[kCapacity];
    int count = 0;
};

// Adds b exactly (Shewchuk's GROW-EXPANSION with zero elimination).
void Grow(Expansion& e, double b) {
    double q = b;
    int out = 0;
    for (int i = 0; i < e.count; ++i) {
        const DoubleDouble s = TwoSum(q, e.part[i]);
        if (s.lo != 0) e.part[out++] = s.lo;
        q = s.hi;
    }
    if (q != 0 && out < Expansion::kCapacity) e.part[out++] = q;
    e.count = out;
}

// Rewrites e with the same sum so that its largest part approximates the sum
// within one ulp of that part (Shewchuk's COMPRESS).
void Compress(Expansion& e) {
    if (e.count < 2) return;
    double g[Expansion::kCapacity];
    int bottom = e.count - 1;
    double q = e.part[e.count - 1];
    for (int i = e.count - 2; i >= 0; --i) {
        const DoubleDouble s = FastTwoSum(q, e.part[i]);
        if (s.lo != 0) {
            g[bottom--] = s.hi;
            q = s.lo;
        } else {
            q = s.hi;
        }
    }
    g[bottom] = q;
    int top = 0;
    for (int i = bottom + 1; i < e.count; ++i) {
        const DoubleDouble s = FastTwoSum(g[i], q);
        if (s.lo != 0) e.part[top++] = s.lo;
        q = s.hi;
    }
    e.part[top++] = q;
    e.count = top;
}

// Removes and returns the largest part after compressing, so that what
// remains sums to less than one ulp of the returned value.
double TakeLeading(Expansion& e) {
    if (e.count == 0) return 0;
    Compress(e);
    return e.part[--e.count];
}

// The sum of e to about 2^-104 relative error, however much its parts cancel.
DoubleDouble ToDoubleDouble(Expansion e) {
    const double a = TakeLeading(e);
    const double b = TakeLeading(e);
    const double c = TakeLeading(e);
    return FastTwoSum(a, b + c);
}

// ---- Argument reduction: a = n * pi/2 + r ----

struct Reduced {
    int quadrant;  // n mod 4
    DoubleDouble r;
};

// For 0 <= a < kCodyWaiteLimit, so that n < 2^20: a - n * (four words of
// pi/2) is summed exactly; the rounding of the last product and the missing
// tail of pi/2 are below 2^-190.
Reduced ReduceCodyWaite(double a) {
    const double n = RoundToInteger(a * kTwoOverPi);
    if (n == 0) return {0, {a, 0}};
    Expansion e;
    Grow(e, a);
    for (int i = 0; i < 3; ++i) {
        const DoubleDouble p = TwoProduct(n, kPiOverTwo[i]);
        Grow(e, -p.lo);
        Grow(e, -p.hi);
    }
    Grow(e, -(n * kPiOverTwo[3]));
    return {static_cast<int>(n) & 3, ToDoubleDouble(e)};  // n < 2^20
}

// For finite a >= kCodyWaiteLimit: a = m * 2^exp with an integer m < 2^53.
// a * 2/pi is summed exactly from the products of the two halves of m with the
// 24-bit chunks of 2/pi, each taken modulo 4 (terms that are multiples of 4 do
// not change the quadrant and are skipped). The chunks left out contribute
// less than 2^-185. Then a * 2/pi = n + y, |y| <= 1/2, and r = y * pi/2.
Reduced ReducePayneHanek(double a) {
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int exp = static_cast<int>(bits >> 52) - 1075;
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const double mHigh = static_cast<double>(m >> 26);  // below 2^27
    const double mLow = static_cast<double>(m & ((uint64_t{1} << 26) - 1));

    int jBegin = (exp - 2) / 24 - 1;
    if (jBegin < 0) jBegin = 0;
    int jEnd = (exp + 238 + 23) / 24;
    if (jEnd > kTwoOverPiChunkCount) jEnd = kTwoOverPiChunkCount;

    Expansion e;
    for (int j = jEnd - 1; j >= jBegin; --j) {
        const int scale[2] = {exp + 26 - 24 * (j + 1), exp - 24 * (j + 1)};
        const double half[2] = {mHigh, mLow};
        for (int h = 0; h < 2; ++h) {
            if (scale[h] >= 2) continue;                                               // a multiple of 4
            const double term = half[h] * kTwoOverPiChunks[j] * PowerOfTwo(scale[h]);  // exact
            const double reduced = term - 4 * RoundToInteger(term / 4);                // exact
            if (reduced != 0) Grow(e, reduced);
        }
    }
    Expansion leading = e;
    const double n = RoundToInteger(TakeLeading(leading));
    Grow(e, -n);
    const DoubleDouble y = ToDoubleDouble(e);
    const DoubleDouble r = Multiply(y, {kPiOverTwo[0], kPiOverTwo[1]});
    return {static_cast<int>(n) & 3, r};  // |n| < 64
}

Reduced Reduce(double a) { return a < kCodyWaiteLimit ? ReduceCodyWaite(a) : ReducePayneHanek(a); }

// ---- Series on |r| <= pi/4 ----

// Horner's rule in z = r^2: plain double for the terms beyond kPairTerms,
// which stay below 2^-60 of the result, double-double for the rest.
DoubleDouble EvaluateSeries(DoubleDouble z, const double* hi, const double* lo, int terms) {
    double tail = hi[terms - 1];
    for (int k = terms - 2; k >= kPairTerms; --k) tail = hi[k] + z.hi * tail;
    DoubleDouble p = {tail, 0};
    // |z * p| stays below a third of the coefficient it is added to.
    for (int k = kPairTerms - 1; k >= 0; --k) p = AddWithoutCancellation({hi[k], lo[k]}, Multiply(z, p));
    return p;
}

DoubleDouble SinOfReduced(DoubleDouble r) {
    const DoubleDouble z = Multiply(r, r);
    return Multiply(r, EvaluateSeries(z, kSinSeriesHi, kSinSeriesLo, kSinTerms));
}

DoubleDouble CosOfReduced(DoubleDouble r) {
    const DoubleDouble z = Multiply(r, r);
    return EvaluateSeries(z, kCosSeriesHi, kCosSeriesLo, kCosTerms);
}

// sin(n * pi/2 + r) for n = quadrant (mod 4), rounded to the nearest double.
double SinOfQuadrant(int quadrant, DoubleDouble r) {
    DoubleDouble v;
    switch (quadrant & 3) {
        case 0: v = SinOfReduced(r); break;
        case 1: v = CosOfReduced(r); break;
        case 2:
            v = SinOfReduced(r);
            v = {-v.hi, -v.lo};
            break;
        default:
            v = CosOfReduced(r);
            v = {-v.hi, -v.lo};
            break;
    }
    // The single rounding of the double-double to the nearest double.
    return v.hi + v.lo;
}

}  // namespace

double RoundedSin(double x) {
    const double a = x < 0 ? -x : x;
    if (!(a <= kLargestDouble)) return x - x;  // NaN for NaN and infinities
    if (a < kTinyArgument) return x;           // keeps the sign of zero
    const Reduced reduced = Reduce(a);
    const double s = SinOfQuadrant(reduced.quadrant, reduced.r);
    return x < 0 ? -s : s;
}

double RoundedCos(double x) {
    const double a = x < 0 ? -x : x;
    if (!(a <= kLargestDouble)) return x - x;
    if (a < kTinyArgument) return 1.0;
    const Reduced reduced = Reduce(a);
    return SinOfQuadrant(reduced.quadrant + 1, reduced.r);  // cos(t) = sin(t + pi/2)
}

}  // namespace hullsmith

/*
 * Tests one point against many planes, tests one plane against many points, and finds the greatest
 * value or a given value in a column. The entry points let the lanes take whole blocks from the
 * front, then pass the index reached to plain code for the rest, so an answer must not depend on
 * which path handled an entry. Lane comparisons become bits through movemask: SettleAgainst
 * collects them in bit words, while AnyAbove only asks whether one is set. The loads are
 * unaligned, so the columns need no special alignment. Nothing is kept between calls.
 */
#include "grow/PlaneLanes.h"

#include <cmath>
#include <cstring>

#include "base/Bits.h"
#include "base/WideLanes.h"

#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif
#if defined(HULLSMITH_WIDE_LANES)
#include <immintrin.h>
#endif

namespace hullsmith {
namespace growth {

namespace {
// AboveTriangleSettledBy's two factors, folded as it folds them.
constexpr double kBelowFactor = 1.0 - kSettleMargin;
constexpr double kAboveFactor = 1.0 + kSettleMargin;

// Only sets bits and never clears one, so both masks must be zeroed beforehand. It finishes the
// tail from the entry where the lanes stopped, or does the whole test with from at 0; from equal
// to count does nothing. An answer other than 0 and 1 sets maybe alone, so sure is always a subset
// of maybe.
void SettlePlain(const PlaneColumns& c, int32_t from, int32_t count, const Vector3& p, uint64_t* maybe,
                 uint64_t* sure) {
    for (int32_t k = from; k < count; ++k) {
        const int settled =
            AboveTriangleSettledBy({c.ax[k], c.ay[k], c.az[k]}, {c.cx[k], c.cy[k], c.cz[k]}, p, c.limit[k]);
        const uint64_t bit = uint64_t{1} << (k & 63);
        if (settled != 0) maybe[k >> 6] |= bit;
        if (settled == 1) sure[k >> 6] |= bit;
    }
}

bool AnyAbovePlain(const double* xs, const double* ys, const double* zs, int32_t from, int32_t count, const Vector3& n,
                   const Vector3& a, double epsilon) {
    for (int32_t v = from; v < count; ++v) {
        // The comparison is strict: a point exactly epsilon above does not count, and a NaN
        // product compares false.
        if (Dot(n, Vector3{xs[v], ys[v], zs[v]} - a) > epsilon) return true;
    }
    return false;
}

#if defined(HULLSMITH_WIDE_LANES)
// Four entries at a time; the comparisons are the ordered ones of the plain
// code (false for a NaN).
__attribute__((target("avx"))) int32_t SettleWide(const PlaneColumns& c, int32_t count, const Vector3& p,
                                                  uint64_t* maybe, uint64_t* sure) {
    const __m256d px = _mm256_set1_pd(p.x), py = _mm256_set1_pd(p.y), pz = _mm256_set1_pd(p.z);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d belowFactor = _mm256_set1_pd(kBelowFactor), aboveFactor = _mm256_set1_pd(kAboveFactor);
    int32_t k = 0;
    // Stops while fewer than four entries are left, so no load runs past the columns. The returned
    // k tells the caller where to go on.
    for (; k + 4 <= count; k += 4) {
        const __m256d dx = _mm256_sub_pd(px, _mm256_loadu_pd(c.ax + k));
        const __m256d dy = _mm256_sub_pd(py, _mm256_loadu_pd(c.ay + k));
        const __m256d dz = _mm256_sub_pd(pz, _mm256_loadu_pd(c.az + k));
        // Summed as (x + y) + z with separate products and sums. Regrouping or fusing these steps
        // would change the rounding, and an entry could then settle differently here than in the
        // tail.
        const __m256d along = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(c.cx + k), dx), _mm256_mul_pd(_mm256_loadu_pd(c.cy + k), dy)),
            _mm256_mul_pd(_mm256_loadu_pd(c.cz + k), dz));
        const __m256d limit = _mm256_loadu_pd(c.limit + k);
        // Squaring loses the sign, so rising has to be tested separately: with a limit of 4, an
        // along of -3 squares to 9 and would otherwise look greater than the limit.
        const __m256d along2 = _mm256_mul_pd(along, along);
        const __m256d unsettled = _mm256_cmp_pd(limit, zero, _CMP_LT_OQ);
        const __m256d rising = _mm256_cmp_pd(along, zero, _CMP_GT_OQ);
        const __m256d below = _mm256_cmp_pd(along2, _mm256_mul_pd(limit, belowFactor), _CMP_LT_OQ);
        const __m256d above = _mm256_cmp_pd(along2, _mm256_mul_pd(limit, aboveFactor), _CMP_GT_OQ);
        // andnot inverts its first operand, so this reads: unsettled, or rising and not below. A
        // negative limit sets maybe whatever along is. A rising square between the two scaled
        // limits is neither below nor above, and so gets maybe without sure.
        const __m256d mayBe = _mm256_or_pd(unsettled, _mm256_andnot_pd(below, rising));
        const __m256d isSure = _mm256_andnot_pd(unsettled, _mm256_and_pd(rising, above));
        // k is a multiple of four, and so is 64, so the four bits never straddle two words: k = 68
        // fills bits 4 to 7 of word 1.
        maybe[k >> 6] |= static_cast<uint64_t>(_mm256_movemask_pd(mayBe)) << (k & 63);
        sure[k >> 6] |= static_cast<uint64_t>(_mm256_movemask_pd(isSure)) << (k & 63);
    }
    return k;
}

// The lanes of the four points from at whose Dot(n, p - a) exceeds epsilon.
__attribute__((target("avx"))) inline __m256d AboveWide(const double* xs, const double* ys, const double* zs,
                                                        int32_t at, const __m256d* n, const __m256d* a, __m256d eps) {
    const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(n[0], _mm256_sub_pd(_mm256_loadu_pd(xs + at), a[0])),
                                                  _mm256_mul_pd(n[1], _mm256_sub_pd(_mm256_loadu_pd(ys + at), a[1]))),
                                    _mm256_mul_pd(n[2], _mm256_sub_pd(_mm256_loadu_pd(zs + at), a[2])));
    return _mm256_cmp_pd(d, eps, _CMP_GT_OQ);
}

// Where the four-lane part of AnyAbove stopped: at a point above (found), or
// before the last few points.
__attribute__((target("avx"))) int32_t AnyAboveWide(const double* xs, const double* ys, const double* zs, int32_t count,
                                                    const Vector3& n, const Vector3& a, double epsilon, bool& found) {
    const __m256d nl[3] = {_mm256_set1_pd(n.x), _mm256_set1_pd(n.y), _mm256_set1_pd(n.z)};
    const __m256d al[3] = {_mm256_set1_pd(a.x), _mm256_set1_pd(a.y), _mm256_set1_pd(a.z)};
    const __m256d eps = _mm256_set1_pd(epsilon);
    int32_t v = 0;
    found = false;
    // Eight points share one branch. With 21 points the blocks start at 0 and 8, and 16 is
    // returned for the caller to test 16 to 20 itself.
    for (; v + 8 <= count; v += 8) {
        const __m256d any =
            _mm256_or_pd(AboveWide(xs, ys, zs, v, nl, al, eps), AboveWide(xs, ys, zs, v + 4, nl, al, eps));
        if (_mm256_movemask_pd(any) != 0) {
            found = true;
            // This is the start of the block with the hit, not the index of the point that is
            // above.
            return v;
        }
    }
    return v;
}

// Raises high to the greatest of the first k values and returns k; high must hold a starting value
// on entry. nan speaks only for those k values, so the caller has to check the rest.
__attribute__((target("avx"))) int32_t GreatestWide(const double* values, int32_t count, double& high, bool& nan) {
    __m256d highA = _mm256_set1_pd(-HUGE_VAL), highB = highA;
    __m256d odd = _mm256_setzero_pd();
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256d a = _mm256_loadu_pd(values + k), b = _mm256_loadu_pd(values + k + 4);
        // max_pd returns its second operand when either is a NaN, so with the running maximum
        // second a NaN is dropped without a trace. That is why odd records it separately.
        highA = _mm256_max_pd(a, highA);
        highB = _mm256_max_pd(b, highB);
        odd = _mm256_or_pd(odd, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
    }
    double lane[4];
    _mm256_storeu_pd(lane, _mm256_max_pd(highA, highB));
    nan = _mm256_movemask_pd(odd) != 0;
    for (const double x : lane) high = x > high ? x : high;
    return k;
}
#endif
}  // namespace

void SettleAgainst(const PlaneColumns& c, int32_t count, const Vector3& p, uint64_t* maybe, uint64_t* sure) {
    // Rounds up to whole words: 64 entries take one word, 65 take two, and none take zero.
    const size_t words = (static_cast<size_t>(count) + 63) / 64;
    std::memset(maybe, 0, words * sizeof(uint64_t));
    std::memset(sure, 0, words * sizeof(uint64_t));
    int32_t k = 0;
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) k = SettleWide(c, count, p, maybe, sure);
#endif
#if HULLSMITH_SSE2
    // Skipped once the four-wide pass has taken a block, leaving at most three entries to the
    // plain loop. With fewer than four entries that pass leaves k at 0, and a pair can still be
    // taken here.
    if (k == 0) {
        const __m128d px = _mm_set1_pd(p.x), py = _mm_set1_pd(p.y), pz = _mm_set1_pd(p.z);
        const __m128d zero = _mm_setzero_pd();
        const __m128d belowFactor = _mm_set1_pd(kBelowFactor), aboveFactor = _mm_set1_pd(kAboveFactor);
        for (; k + 2 <= count; k += 2) {
            const __m128d dx = _mm_sub_pd(px, _mm_loadu_pd(c.ax + k));
            const __m128d dy = _mm_sub_pd(py, _mm_loadu_pd(c.ay + k));
            const __m128d dz = _mm_sub_pd(pz, _mm_loadu_pd(c.az + k));
            const __m128d along =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(c.cx + k), dx), _mm_mul_pd(_mm_loadu_pd(c.cy + k), dy)),
                           _mm_mul_pd(_mm_loadu_pd(c.cz + k), dz));
            const __m128d limit = _mm_loadu_pd(c.limit + k);
            const __m128d along2 = _mm_mul_pd(along, along);
            const __m128d unsettled = _mm_cmplt_pd(limit, zero);
            const __m128d rising = _mm_cmpgt_pd(along, zero);
            const __m128d below = _mm_cmplt_pd(along2, _mm_mul_pd(limit, belowFactor));
            const __m128d above = _mm_cmpgt_pd(along2, _mm_mul_pd(limit, aboveFactor));
            const __m128d mayBe = _mm_or_pd(unsettled, _mm_andnot_pd(below, rising));
            const __m128d isSure = _mm_andnot_pd(unsettled, _mm_and_pd(rising, above));
            maybe[k >> 6] |= static_cast<uint64_t>(_mm_movemask_pd(mayBe)) << (k & 63);
            sure[k >> 6] |= static_cast<uint64_t>(_mm_movemask_pd(isSure)) << (k & 63);
        }
    }
#endif
    SettlePlain(c, k, count, p, maybe, sure);
}

bool AnyAbove(const double* xs, const double* ys, const double* zs, int32_t count, const Vector3& n, const Vector3& a,
              double epsilon) {
    int32_t v = 0;
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) {
        bool found = false;
        v = AnyAboveWide(xs, ys, zs, count, n, a, epsilon, found);
        if (found) return true;
        // Returning here keeps the two-lane loop below from running after the wide one; at most
        // seven points remain.
        return AnyAbovePlain(xs, ys, zs, v, count, n, a, epsilon);
    }
#endif
#if HULLSMITH_SSE2
    const __m128d nx = _mm_set1_pd(n.x), ny = _mm_set1_pd(n.y), nz = _mm_set1_pd(n.z);
    const __m128d ax = _mm_set1_pd(a.x), ay = _mm_set1_pd(a.y), az = _mm_set1_pd(a.z), eps = _mm_set1_pd(epsilon);
    for (; v + 4 <= count; v += 4) {
        auto above = [&](int32_t at) {
            const __m128d d = _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, _mm_sub_pd(_mm_loadu_pd(xs + at), ax)),
                                                    _mm_mul_pd(ny, _mm_sub_pd(_mm_loadu_pd(ys + at), ay))),
                                         _mm_mul_pd(nz, _mm_sub_pd(_mm_loadu_pd(zs + at), az)));
            return _mm_cmpgt_pd(d, eps);
        };
        if (_mm_movemask_pd(_mm_or_pd(above(v), above(v + 2))) != 0) return true;
    }
#endif
    return AnyAbovePlain(xs, ys, zs, v, count, n, a, epsilon);
}

bool GreatestValue(const double* values, int32_t count, double& high) {
    double greatest = -HUGE_VAL;
    int32_t k = 0;
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) {
        bool nan = false;
        k = GreatestWide(values, count, greatest, nan);
        // high has not been written yet, so the caller's value survives this return and the one in
        // the loop below.
        if (nan) return false;
    }
#endif
    for (; k < count; ++k) {
        const double x = values[k];
        // Only a NaN differs from itself.
        if (x != x) return false;
        greatest = x > greatest ? x : greatest;
    }
    high = greatest;
    return true;
}

// Compares with ==, so 0.0 and -0.0 match each other, and a NaN value matches nothing and gives
// count.
int32_t FirstEqual(const double* values, int32_t count, double value) {
    int32_t k = 0;
#if HULLSMITH_SSE2
    const __m128d wanted = _mm_set1_pd(value);
    for (; k + 4 <= count; k += 4) {
        // The second pair's bits are shifted above the first's, so bit order follows index order
        // and the lowest bit is the first match: a mask of 1100 in binary gives k + 2.
        const int same = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(values + k), wanted)) |
                         (_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(values + k + 2), wanted)) << 2);
        if (same != 0) return k + static_cast<int32_t>(LowestBit(static_cast<uint32_t>(same)));
    }
#endif
    for (; k < count; ++k) {
        if (values[k] == value) return k;
    }
    return count;
}

}  // namespace growth
}  // namespace hullsmith

// The flat set: the searched points scanned whole while they are few.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/Counters.h"
#include "base/FastPaths.h"
#include "base/WideLanes.h"
#include "search/SearchInternal.h"

#if defined(HULLSMITH_WIDE_LANES)
#include <immintrin.h>
#endif

namespace hullsmith {

namespace point_search {

namespace {

const double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The products come with the greatest of each block of kBlock places, so
// that the place of the greatest and the places above a gathering's cut are
// found without a pass over all of them.
constexpr int32_t kBlock = 32;

int32_t BlockCount(int32_t places) { return (places + kBlock - 1) / kBlock; }

// The set's columns: coordinates, then the products of the last scans along
// the cone test's direction and along a probe, and their blocks' greatest.
struct FlatColumns {
    double* x;
    double* y;
    double* z;
    double* dot;
    double* probeDot;
    double* dotBlocks;    // the greatest of each block of dot (not-a-number places aside)
    double* probeBlocks;  // and of probeDot
};

FlatColumns FlatColumnsOf(const PointSearch& s) {
    double* x = s.flat;
    const int32_t n = s.flatCapacity;
    double* blocks = x + 5 * n;
    return {x, x + n, x + 2 * n, x + 3 * n, x + 4 * n, blocks, blocks + BlockCount(n)};
}

// The set's places: its points, then not-a-number places up to a multiple of four.
int32_t PaddedCount(int32_t count) { return (count + 3) & ~3; }

// Room for places: five columns of doubles and the blocks' greatest values,
// the indices and as many ints of scratch.
bool ReserveFlat(PointSearch& s, int32_t places) {
    if (places <= s.flatCapacity) return true;
    std::free(s.flat);
    std::free(s.flatIndex);
    s.flat = static_cast<double*>(
        std::malloc((static_cast<size_t>(places) * 5 + 2 * static_cast<size_t>(BlockCount(places))) * sizeof(double)));
    s.flatIndex = static_cast<int32_t*>(std::malloc(static_cast<size_t>(places) * 2 * sizeof(int32_t)));
    if (s.flat == nullptr || s.flatIndex == nullptr) {
        std::free(s.flat);
        std::free(s.flatIndex);
        s.flat = nullptr;
        s.flatIndex = nullptr;
        s.flatCapacity = 0;
        return false;
    }
    s.flatCapacity = places;
    s.flatScratch = s.flatIndex + places;
    return true;
}

#include "base/Bits.h"
#if HULLSMITH_SSE2
// For each pattern of four bits, the positions of its set bits, packed.
alignas(16) constexpr int32_t kPacked[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
    {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
constexpr int32_t kSetBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
#endif

// The point at the first place whose product is high (in index order, the
// lowest index on ties), or -1 when high is not above -HUGE_VAL (every
// product was not a number: a finite product is greater). The first block
// whose greatest is high holds it.
int FirstHolding(const PointSearch& s, const double* dots, const double* blocks, double high) {
    if (!(high > -HUGE_VAL)) return -1;
    int32_t b = 0;
    while (!(blocks[b] == high)) ++b;
    int32_t k = b * kBlock;
#if HULLSMITH_SSE2
    const __m128d highLanes = _mm_set1_pd(high);
    for (;; k += 4) {
        const int bits = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(dots + k), highLanes)) |
                         (_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(dots + k + 2), highLanes)) << 2);
        if (bits != 0) return s.flatIndex[k + static_cast<int32_t>(LowestBit(static_cast<uint32_t>(bits)))];
    }
#else
    while (!(dots[k] == high)) ++k;
    return s.flatIndex[k];
#endif
}

// The greatest of values[0 .. count), or -HUGE_VAL when all are not a number.
double Greatest(int32_t count, const double* values) {
    double high = -HUGE_VAL;
    for (int32_t k = 0; k < count; ++k) high = values[k] > high ? values[k] : high;
    return high;
}

// The greatest of the products of one block (max hands back its second
// operand when the first is not a number), for a block of four-place groups.
double BlockGreatest(const double* dots, int32_t from, int32_t to) {
#if HULLSMITH_SSE2
    __m128d highA = _mm_set1_pd(-HUGE_VAL), highB = highA;
    for (int32_t k = from; k < to; k += 4) {
        highA = _mm_max_pd(_mm_loadu_pd(dots + k), highA);
        highB = _mm_max_pd(_mm_loadu_pd(dots + k + 2), highB);
    }
    double lane[4];
    StoreLanes(lane, highA, highB);
    return Larger(Larger(lane[0], lane[1]), Larger(lane[2], lane[3]));
#else
    return Greatest(to - from, dots + from);
#endif
}

#if defined(HULLSMITH_WIDE_LANES)
// Four lanes where the processor has them: the same products and the same
// greatest values, each product rounded as Dot rounds it (no fused steps).
__attribute__((target("avx"))) double MakeDotsWide(const FlatColumns& c, int32_t places, const Vector3& dir,
                                                   double* dots, double* blocks) {
    const __m256d dx = _mm256_set1_pd(dir.x), dy = _mm256_set1_pd(dir.y), dz = _mm256_set1_pd(dir.z);
    double high = -HUGE_VAL;
    for (int32_t from = 0, b = 0; from < places; from += kBlock, ++b) {
        const int32_t to = from + kBlock < places ? from + kBlock : places;
        __m256d blockHigh = _mm256_set1_pd(-HUGE_VAL);
        for (int32_t k = from; k < to; k += 4) {
            const __m256d d = _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(c.x + k), dx), _mm256_mul_pd(_mm256_loadu_pd(c.y + k), dy)),
                _mm256_mul_pd(_mm256_loadu_pd(c.z + k), dz));
            _mm256_storeu_pd(dots + k, d);
            blockHigh = _mm256_max_pd(d, blockHigh);
        }
        double lane[4];
        _mm256_storeu_pd(lane, blockHigh);
        blocks[b] = Larger(Larger(lane[0], lane[1]), Larger(lane[2], lane[3]));
        high = Larger(high, blocks[b]);
    }
    return high;
}

#endif

// Writes the products with dir, rounded as Dot rounds them, and the greatest
// of each block, and returns the greatest of all (-HUGE_VAL when all are not
// a number): in one pass.
double MakeDots(const PointSearch& s, const Vector3& dir, double* dots, double* blocks) {
    const FlatColumns c = FlatColumnsOf(s);
    const int32_t places = PaddedCount(s.flatCount);
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) return MakeDotsWide(c, places, dir, dots, blocks);
#endif
    double high = -HUGE_VAL;
    for (int32_t from = 0, b = 0; from < places; from += kBlock, ++b) {
        const int32_t to = from + kBlock < places ? from + kBlock : places;
#if HULLSMITH_SSE2
        const __m128d dx = _mm_set1_pd(dir.x), dy = _mm_set1_pd(dir.y), dz = _mm_set1_pd(dir.z);
        for (int32_t k = from; k < to; k += 2) _mm_storeu_pd(dots + k, LaneDots(c.x, c.y, c.z, k, dx, dy, dz));
#else
        for (int32_t k = from; k < to; ++k) dots[k] = c.x[k] * dir.x + c.y[k] * dir.y + c.z[k] * dir.z;
#endif
        blocks[b] = BlockGreatest(dots, from, to);
        high = Larger(high, blocks[b]);
    }
    return high;
}

}  // namespace

bool UseFlat(PointSearch& s, const int32_t* allow) {
    if (s.flatCurrent) return true;
    if (s.active > CurrentFastPaths().flatMost || s.active == 0) return false;
    if (!ReserveFlat(s, PaddedCount(s.active))) return false;
    // The tree's points in index order, the rejected ones left out: marked
    // in a bit per point, then read off word by word.
    const size_t words = (static_cast<size_t>(s.count) + 63) / 64;
    uint64_t* marked = static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t)));
    if (marked == nullptr) return false;
    for (int32_t k = 0; k < s.active; ++k) {
        const int32_t i = s.order[k];
        if (allow[i] != 0) marked[i >> 6] |= uint64_t{1} << (i & 63);
    }
    int32_t n = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
            s.flatIndex[n++] = static_cast<int32_t>(w * 64 + static_cast<size_t>(LowestBit(bits)));
        }
    }
    std::free(marked);
    s.flatCount = n;
    const FlatColumns c = FlatColumnsOf(s);
    Vector3 lo = n > 0 ? s.points[s.flatIndex[0]] : Vector3{0.0, 0.0, 0.0}, hi = lo;
    for (int32_t k = 0; k < n; ++k) {
        const Vector3& p = s.points[s.flatIndex[k]];
        c.x[k] = p.x;
        c.y[k] = p.y;
        c.z[k] = p.z;
        GrowBounds(lo, hi, p);
    }
    for (int32_t k = n; k < PaddedCount(n); ++k) c.x[k] = c.y[k] = c.z[k] = c.dot[k] = c.probeDot[k] = kNotANumber;
    // A radius that bounds every |p - centre| as computed, widened far beyond its rounding.
    s.flatCentre = (lo + hi) * 0.5;
    double farthest = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        const Vector3 d = s.points[s.flatIndex[k]] - s.flatCentre;
        farthest = Larger(farthest, Dot(d, d));
    }
    s.flatRadius = std::sqrt(farthest) * (1.0 + 1e-9);
    s.flatCurrent = true;
    return true;
}

int FlatFarthest(PointSearch& s, const Vector3& dir, FlatDots dots) {
    HULLSMITH_COUNT(kFlatScans, 1);
    const FlatColumns c = FlatColumnsOf(s);
    const bool cone = dots == FlatDots::kConeDirection;
    double* column = cone ? c.dot : c.probeDot;
    double* blocks = cone ? c.dotBlocks : c.probeBlocks;
    return FirstHolding(s, column, blocks, MakeDots(s, dir, column, blocks));
}

int FlatFarthestOfDots(const PointSearch& s) {
    const FlatColumns c = FlatColumnsOf(s);
    const int32_t blocks = BlockCount(PaddedCount(s.flatCount));
    return FirstHolding(s, c.dot, c.dotBlocks, Greatest(blocks, c.dotBlocks));
}

void FlatReject(PointSearch& s, int point) {
    int32_t* end = s.flatIndex + s.flatCount;
    int32_t* found = std::lower_bound(s.flatIndex, end, point);
    if (found == end || *found != point) return;
    const int32_t k = static_cast<int32_t>(found - s.flatIndex);
    const FlatColumns c = FlatColumnsOf(s);
    c.x[k] = c.y[k] = c.z[k] = c.dot[k] = c.probeDot[k] = kNotANumber;
    // Its block's greatest product, without it.
    const int32_t from = k / kBlock * kBlock;
    const int32_t places = PaddedCount(s.flatCount);
    c.dotBlocks[k / kBlock] = BlockGreatest(c.dot, from, from + kBlock < places ? from + kBlock : places);
}

int32_t FlatGather(PointSearch& s, const Vector3& dir, const int* anchors, int anchorCount, const ConeReach& cone) {
    if (anchorCount <= 0) return -1;
    const GatherAnchors anchor(s, dir, anchors, anchorCount, cone);
    const Vector3* r = anchor.r;
    const double* threshold = anchor.threshold;
    const double reach2 = cone.reach * cone.reach;
    // No point of the set lies farther from the first anchor than this, so a
    // point more than its reach below the anchor's threshold is out of reach:
    // a cut on the products alone leaves few places for the test of the
    // gathering from the tree (widened far beyond the rounding).
    const double farthest = (s.flatRadius + Length(r[0] - s.flatCentre)) * (1.0 + 1e-6);
    const double cut = threshold[0] - farthest * cone.reach * (1.0 + 1e-6);
    const FlatColumns c = FlatColumnsOf(s);
    const int32_t places = PaddedCount(s.flatCount);
    // The places at or above the cut first, with no branch: they are few and
    // in no pattern a branch could follow. The rejected points and the
    // padding (not a number) never pass.
    int32_t* near = s.flatScratch;
    int32_t nearCount = 0;
#if HULLSMITH_SSE2
    // Each group of four writes the places it keeps packed to the front (the
    // offsets of its set bits, from a table) and moves on by their number.
    const __m128d cutLanes = _mm_set1_pd(cut);
#endif
    for (int32_t from = 0, b = 0; from < places; from += kBlock, ++b) {
        // A block whose greatest product is below the cut holds none above it.
        if (!(c.dotBlocks[b] >= cut)) continue;
        const int32_t to = from + kBlock < places ? from + kBlock : places;
#if HULLSMITH_SSE2
        for (int32_t k = from; k < to; k += 4) {
            const int bits = _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(c.dot + k), cutLanes)) |
                             (_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(c.dot + k + 2), cutLanes)) << 2);
            const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kPacked[bits]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(near + nearCount), _mm_add_epi32(_mm_set1_epi32(k), offsets));
            nearCount += kSetBits[bits];
        }
#else
        for (int32_t k = from; k < to; ++k) {
            near[nearCount] = k;
            nearCount += c.dot[k] >= cut ? 1 : 0;
        }
#endif
    }
    // Every place is written and counted only when kept, with no branch on
    // the test: which places a set keeps follows no pattern. Room for one
    // more than can be kept takes the last write.
    const int32_t limit = CandidateLimit(s);
    if (!GrowCandidates(s, (nearCount < limit ? nearCount : limit) + 1)) return -1;
    int32_t found = 0;
    for (int32_t n = 0; n < nearCount; ++n) {
        const int32_t k = near[n];
        const double d = c.dot[k];
        const Vector3 p = {c.x[k], c.y[k], c.z[k]};
        bool beyond = false;
        for (int a = 0; a < anchor.count; ++a) beyond |= BeyondReach(threshold[a] - d, p - r[a], reach2);
        s.candidates[found] = s.flatIndex[k];
        found += beyond ? 0 : 1;
        if (found > limit) {
            s.candidateOverflow = limit;
            return -1;
        }
    }
    FillCandidateColumns(s, found);
    return found;
}

}  // namespace point_search
}  // namespace hullsmith

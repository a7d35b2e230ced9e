// The flat set: the searched points scanned whole while they are few.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// The set stands in the tree's order, so that each block of kBlock places
// holds points near each other: a block is bounded by a ball and a box, and
// a scan makes the products only of the blocks whose bound along the
// direction reaches the greatest product so far (the block of the greatest
// bound first). The products come with the greatest of each block made, so
// that the place of the greatest and the places above a gathering's cut are
// found without a pass over all of them.
constexpr int32_t kBlock = 32;

int32_t BlockCount(int32_t places) { return (places + kBlock - 1) / kBlock; }

// Slightly more than 1: the blocks' radii and half sizes, as bounds, may only grow.
constexpr double kWiden = 1.0 + 1e-10;

// The set's columns: coordinates, then the products of the last scans along
// the cone test's direction and along a probe; per block the greatest of
// each (-HUGE_VAL for a block not made, or holding no number), the bounds
// along each direction, where the block lies, and whether the products along
// the cone test's direction are made.
struct FlatColumns {
    double* x;
    double* y;
    double* z;
    double* dot;
    double* probeDot;
    double* dotBlocks;
    double* probeBlocks;
    double* dotBounds;
    double* probeBounds;
    double* centre[3];  // the middle of the block's box
    double* radius;     // bounds |p - centre| over the block
    double* half[3];    // bound |p.x - centre.x|, ... over the block
    double* lowest;     // the lowest point index of the block
    int32_t* dotMade;
    int32_t* inIndexOrder;  // the block's places stand in index order (made so where a face ties them)
    // The blocks made along the cone test's direction and along the last
    // probe, their number first: only those hold a greatest product, so the
    // passes that look for it read them alone.
    int32_t* dotList;
    int32_t* probeList;
};
constexpr size_t kBlockColumns = 12;

FlatColumns FlatColumnsOf(const PointSearch& s) {
    double* x = s.flat;
    const int32_t n = s.flatCapacity;
    const int32_t nb = BlockCount(n);
    double* b = x + 5 * static_cast<size_t>(n);
    return {x,
            x + n,
            x + 2 * n,
            x + 3 * n,
            x + 4 * n,
            b,
            b + nb,
            b + 2 * nb,
            b + 3 * nb,
            {b + 4 * nb, b + 5 * nb, b + 6 * nb},
            b + 7 * nb,
            {b + 8 * nb, b + 9 * nb, b + 10 * nb},
            b + 11 * nb,
            s.flatIndex + 2 * static_cast<size_t>(n),
            s.flatIndex + 2 * static_cast<size_t>(n) + nb,
            s.flatIndex + 2 * static_cast<size_t>(n) + 2 * nb,
            s.flatIndex + 2 * static_cast<size_t>(n) + 3 * nb + 1};
}

// The set's places: its points, then not-a-number places up to a multiple of four.
int32_t PaddedCount(int32_t count) { return (count + 3) & ~3; }

// Room for places: five columns of doubles and the blocks' columns, the
// indices, as many ints of scratch, the blocks' two flags and two lists.
bool ReserveFlat(PointSearch& s, int32_t places) {
    if (places <= s.flatCapacity) return true;
    std::free(s.flat);
    std::free(s.flatIndex);
    const size_t blocks = static_cast<size_t>(BlockCount(places));
    s.flat =
        static_cast<double*>(std::malloc((static_cast<size_t>(places) * 5 + kBlockColumns * blocks) * sizeof(double)));
    s.flatIndex =
        static_cast<int32_t*>(std::malloc((static_cast<size_t>(places) * 2 + 4 * blocks + 2) * sizeof(int32_t)));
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

int32_t BlockEnd(int32_t from, int32_t places) { return from + kBlock < places ? from + kBlock : places; }

// Puts block [from, to) in index order: its indices, coordinates and both
// columns of products move together (the block's bounds hold as they are).
void PutInIndexOrder(PointSearch& s, const FlatColumns& c, int32_t from, int32_t to) {
    int32_t* index = s.flatIndex + from;
    const int32_t size = to - from;
    int32_t order[kBlock];
    for (int32_t k = 0; k < size; ++k) {
        int32_t at = k;
        for (; at > 0 && index[order[at - 1]] > index[k]; --at) order[at] = order[at - 1];
        order[at] = k;
    }
    double* const columns[] = {c.x, c.y, c.z, c.dot, c.probeDot};
    double moved[kBlock];
    for (double* column : columns) {
        for (int32_t k = 0; k < size; ++k) moved[k] = column[from + order[k]];
        for (int32_t k = 0; k < size; ++k) column[from + k] = moved[k];
    }
    int32_t indices[kBlock];
    for (int32_t k = 0; k < size; ++k) indices[k] = index[order[k]];
    for (int32_t k = 0; k < size; ++k) index[k] = indices[k];
}

// The point of lowest index among the places whose product is high, or -1
// when high is not above -HUGE_VAL (every product was not a number: a finite
// product is greater). Only the made blocks (listed) whose greatest is high
// hold them, and of those only the ones whose lowest index is below the best
// so far. A flat face ties many places of a block: the block is then put in
// index order, so that from then on its first place that holds a product is
// its answer.
int FirstHolding(PointSearch& s, const FlatColumns& c, const double* dots, const double* blocks, const int32_t* list,
                 double high) {
    if (!(high > -HUGE_VAL)) return -1;
    const int32_t places = PaddedCount(s.flatCount);
    int32_t found = -1;
    int32_t best = INT32_MAX;
    for (int32_t l = 1; l <= list[0]; ++l) {
        const int32_t b = list[l];
        if (!(blocks[b] == high) || !(c.lowest[b] < best)) continue;
        const int32_t from = b * kBlock;
        const int32_t to = BlockEnd(from, places);
        const bool ordered = c.inIndexOrder[b] != 0;
        int32_t ties = 0;
        for (int32_t k = from; k < to; k += 4) {
#if HULLSMITH_SSE2
            const __m128d highLanes = _mm_set1_pd(high);
            int bits = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(dots + k), highLanes)) |
                       (_mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(dots + k + 2), highLanes)) << 2);
#else
            int bits = 0;
            for (int lane = 0; lane < 4; ++lane) bits |= dots[k + lane] == high ? 1 << lane : 0;
#endif
            if (bits != 0 && ordered) {
                const int32_t at = k + static_cast<int32_t>(LowestBit(static_cast<uint32_t>(bits)));
                if (s.flatIndex[at] < best) {
                    best = s.flatIndex[at];
                    found = at;
                }
                break;
            }
            for (; bits != 0; bits &= bits - 1) {
                const int32_t at = k + static_cast<int32_t>(LowestBit(static_cast<uint32_t>(bits)));
                ++ties;
                if (s.flatIndex[at] < best) {
                    best = s.flatIndex[at];
                    found = at;
                }
            }
        }
        if (ties > 1) {
            PutInIndexOrder(s, c, from, BlockEnd(from, s.flatCount));
            c.inIndexOrder[b] = 1;
            // The answer's place moved with it.
            if (found >= from && found < to) {
                int32_t at = from;
                while (s.flatIndex[at] != best) ++at;
                found = at;
            }
        }
    }
    s.flatFound = found;
    return found >= 0 ? best : -1;
}

#if !HULLSMITH_SSE2
// The greatest of values[0 .. count), or -HUGE_VAL when all are not a number.
double Greatest(int32_t count, const double* values) {
    double high = -HUGE_VAL;
    for (int32_t k = 0; k < count; ++k) high = values[k] > high ? values[k] : high;
    return high;
}
#endif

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
// greatest value, each product rounded as Dot rounds it (no fused steps).
__attribute__((target("avx"))) double MakeBlockWide(const FlatColumns& c, int32_t from, int32_t to, const Vector3& dir,
                                                    double* dots) {
    const __m256d dx = _mm256_set1_pd(dir.x), dy = _mm256_set1_pd(dir.y), dz = _mm256_set1_pd(dir.z);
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
    return Larger(Larger(lane[0], lane[1]), Larger(lane[2], lane[3]));
}
#endif

// Writes the products of block [from, to) with dir, rounded as Dot rounds
// them, and returns their greatest (-HUGE_VAL when all are not a number).
double MakeBlock(const FlatColumns& c, int32_t from, int32_t to, const Vector3& dir, double* dots, bool wide) {
#if defined(HULLSMITH_WIDE_LANES)
    if (wide) return MakeBlockWide(c, from, to, dir, dots);
#else
    static_cast<void>(wide);
#endif
#if HULLSMITH_SSE2
    const __m128d dx = _mm_set1_pd(dir.x), dy = _mm_set1_pd(dir.y), dz = _mm_set1_pd(dir.z);
    for (int32_t k = from; k < to; k += 2) _mm_storeu_pd(dots + k, LaneDots(c.x, c.y, c.z, k, dx, dy, dz));
#else
    for (int32_t k = from; k < to; ++k) dots[k] = c.x[k] * dir.x + c.y[k] * dir.y + c.z[k] * dir.z;
#endif
    return BlockGreatest(dots, from, to);
}

bool WideScans() {
#if defined(HULLSMITH_WIDE_LANES)
    return HasWideLanes();
#else
    return false;
#endif
}

#if defined(HULLSMITH_WIDE_LANES)
// MakeBounds's bounds four blocks at a time (the same sums, in the same
// order), and their greatest; returns where the last few blocks start.
__attribute__((target("avx"))) int32_t MakeBoundsWide(const FlatColumns& c, int32_t blocks, const Vector3& dir,
                                                      double length, double margin, double* bounds, double& greatest) {
    const __m256d dx = _mm256_set1_pd(dir.x), dy = _mm256_set1_pd(dir.y), dz = _mm256_set1_pd(dir.z);
    const __m256d ax = _mm256_set1_pd(std::fabs(dir.x)), ay = _mm256_set1_pd(std::fabs(dir.y)),
                  az = _mm256_set1_pd(std::fabs(dir.z));
    const __m256d lengths = _mm256_set1_pd(length), margins = _mm256_set1_pd(margin);
    __m256d high = _mm256_set1_pd(-HUGE_VAL);
    int32_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const __m256d ball = _mm256_mul_pd(_mm256_loadu_pd(c.radius + b), lengths);
        const __m256d box = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, _mm256_loadu_pd(c.half[0] + b)),
                                                        _mm256_mul_pd(ay, _mm256_loadu_pd(c.half[1] + b))),
                                          _mm256_mul_pd(az, _mm256_loadu_pd(c.half[2] + b)));
        const __m256d centreDot = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(c.centre[0] + b), dx),
                                                              _mm256_mul_pd(_mm256_loadu_pd(c.centre[1] + b), dy)),
                                                _mm256_mul_pd(_mm256_loadu_pd(c.centre[2] + b), dz));
        // box < ball ? box : ball, as the plain code picks.
        const __m256d least = _mm256_blendv_pd(ball, box, _mm256_cmp_pd(box, ball, _CMP_LT_OQ));
        const __m256d bound = _mm256_add_pd(_mm256_add_pd(centreDot, least), margins);
        _mm256_storeu_pd(bounds + b, bound);
        high = _mm256_max_pd(bound, high);
    }
    double lane[4];
    _mm256_storeu_pd(lane, high);
    greatest = Larger(Larger(lane[0], lane[1]), Larger(lane[2], lane[3]));
    return b;
}
#endif

// An upper bound of every computed product with dir over each block's
// points, as the tree bounds its nodes: the product with the block's centre
// plus the least of the ball's and the box's extents, and a margin far above
// the rounding of any of these products. Returns the block of the greatest
// bound (the first of them), or -1 for none.
int32_t MakeBounds(const PointSearch& s, const FlatColumns& c, int32_t blocks, const Vector3& dir, double* bounds,
                   bool wide) {
    const double ax = std::fabs(dir.x), ay = std::fabs(dir.y), az = std::fabs(dir.z);
    const double size = ax + ay + az;
    const double margin = kDotMargin * s.magnitude * size;
    // Far from the range limits, every rounding stays relative (the square of
    // the direction too) and far below the margin, a product that underflows
    // included; elsewhere every block is made.
    if (!(size >= 1e-140 && size <= 1e140 && margin >= 1e-290)) {
        for (int32_t b = 0; b < blocks; ++b) bounds[b] = HUGE_VAL;
        return blocks > 0 ? 0 : -1;
    }
    const double length = std::sqrt(Dot(dir, dir)) * (1.0 + 1e-12);
    int32_t b = 0;
    double greatest = -HUGE_VAL;
#if defined(HULLSMITH_WIDE_LANES)
    if (wide) b = MakeBoundsWide(c, blocks, dir, length, margin, bounds, greatest);
#else
    static_cast<void>(wide);
#endif
    for (; b < blocks; ++b) {
        const double ball = c.radius[b] * length;
        const double box = ax * c.half[0][b] + ay * c.half[1][b] + az * c.half[2][b];
        const double centreDot = c.centre[0][b] * dir.x + c.centre[1][b] * dir.y + c.centre[2][b] * dir.z;
        bounds[b] = centreDot + (box < ball ? box : ball) + margin;
        greatest = Larger(greatest, bounds[b]);
    }
    // The bounds are finite: the direction and the points are. The first
    // block that holds the greatest, two at a time.
    int32_t best = 0;
#if HULLSMITH_SSE2
    const __m128d greatestLanes = _mm_set1_pd(greatest);
    for (; best + 2 <= blocks; best += 2) {
        const int same = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(bounds + best), greatestLanes));
        if (same != 0) return best + ((same & 1) != 0 ? 0 : 1);
    }
#endif
    while (best + 1 < blocks && !(bounds[best] == greatest)) ++best;
    return best;
}

// Bit k - from set for each block k in [from, to) (at most 64) whose bound
// reaches high.
uint64_t BoundsReaching(const double* bounds, int32_t from, int32_t to, double high) {
    uint64_t bits = 0;
    int32_t k = from;
#if HULLSMITH_SSE2
    const __m128d highLanes = _mm_set1_pd(high);
    for (; k + 2 <= to; k += 2) {
        const uint64_t two = static_cast<uint64_t>(_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(bounds + k), highLanes)));
        bits |= two << (k - from);
    }
#endif
    for (; k < to; ++k) bits |= static_cast<uint64_t>(bounds[k] >= high ? 1 : 0) << (k - from);
    return bits;
}

// Bit k - from set for each block k in [from, to) (at most 64) whose
// greatest product along the cone test's direction, made, or else its bound
// reaches cut.
uint64_t DotBlocksReaching(const FlatColumns& c, int32_t from, int32_t to, double cut) {
    uint64_t bits = 0;
    int32_t k = from;
#if HULLSMITH_SSE2
    const __m128d cutLanes = _mm_set1_pd(cut);
    for (; k + 2 <= to; k += 2) {
        // Both flags to whole lanes (all ones where the block is not made).
        const __m128i flags = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.dotMade + k));
        const __m128d unmade = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_unpacklo_epi32(flags, flags), _mm_setzero_si128()));
        const __m128d value = _mm_or_pd(_mm_and_pd(unmade, _mm_loadu_pd(c.dotBounds + k)),
                                        _mm_andnot_pd(unmade, _mm_loadu_pd(c.dotBlocks + k)));
        bits |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmpge_pd(value, cutLanes))) << (k - from);
    }
#endif
    for (; k < to; ++k) {
        const double value = c.dotMade[k] ? c.dotBlocks[k] : c.dotBounds[k];
        bits |= static_cast<uint64_t>(value >= cut ? 1 : 0) << (k - from);
    }
    return bits;
}

// Makes the products with dir of every block whose bound reaches the greatest
// product made (listing them; the others hold no greatest) and returns that
// product: no block left holds one as great.
double MakeDots(const PointSearch& s, const FlatColumns& c, const Vector3& dir, double* dots, double* blocks,
                double* bounds, int32_t* made, int32_t* list) {
    const int32_t places = PaddedCount(s.flatCount);
    const int32_t count = BlockCount(places);
    const bool wide = WideScans();
    list[0] = 0;
    const int32_t first = MakeBounds(s, c, count, dir, bounds, wide);
    if (first < 0) return -HUGE_VAL;
    if (made != nullptr) std::memset(made, 0, static_cast<size_t>(count) * sizeof(int32_t));
    double high = blocks[first] = MakeBlock(c, first * kBlock, BlockEnd(first * kBlock, places), dir, dots, wide);
    if (made != nullptr) made[first] = 1;
    int32_t listed = 1;
    list[listed] = first;
    // The blocks that may beat the first, each again against the greatest so far.
    for (int32_t from = 0; from < count; from += 64) {
        const int32_t to = from + 64 < count ? from + 64 : count;
        for (uint64_t bits = BoundsReaching(bounds, from, to, high); bits != 0; bits &= bits - 1) {
            const int32_t b = from + static_cast<int32_t>(LowestBit(bits));
            if (b == first || !(bounds[b] >= high)) continue;
            blocks[b] = MakeBlock(c, b * kBlock, BlockEnd(b * kBlock, places), dir, dots, wide);
            if (made != nullptr) made[b] = 1;
            list[++listed] = b;
            high = Larger(high, blocks[b]);
        }
    }
    list[0] = listed;
    return high;
}

// Makes the products along the cone test's direction of block b, not made yet.
void MakeDotBlock(const PointSearch& s, const FlatColumns& c, int32_t b, const Vector3& dir) {
    const int32_t places = PaddedCount(s.flatCount);
    c.dotBlocks[b] = MakeBlock(c, b * kBlock, BlockEnd(b * kBlock, places), dir, c.dot, WideScans());
    c.dotMade[b] = 1;
    c.dotList[++c.dotList[0]] = b;
}

// The place of point in the set, or -1: the last answer's place as a rule.
int32_t PlaceOf(const PointSearch& s, int point) {
    if (s.flatFound >= 0 && s.flatFound < s.flatCount && s.flatIndex[s.flatFound] == point) return s.flatFound;
    int32_t k = 0;
#if HULLSMITH_SSE2
    const __m128i wanted = _mm_set1_epi32(point);
    for (; k + 4 <= s.flatCount; k += 4) {
        const __m128i same =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.flatIndex + k)), wanted);
        const int bits = _mm_movemask_ps(_mm_castsi128_ps(same));
        if (bits != 0) return k + static_cast<int32_t>(LowestBit(static_cast<uint32_t>(bits)));
    }
#endif
    for (; k < s.flatCount; ++k) {
        if (s.flatIndex[k] == point) return k;
    }
    return -1;
}

// The box of the set's places [from, to) (not empty, finite coordinates).
void BoxOf(const FlatColumns& c, int32_t from, int32_t to, Vector3& low, Vector3& high) {
    low = high = {c.x[from], c.y[from], c.z[from]};
    int32_t k = from + 1;
#if HULLSMITH_SSE2
    if (k + 2 <= to) {
        __m128d lx = _mm_loadu_pd(c.x + k), ly = _mm_loadu_pd(c.y + k), lz = _mm_loadu_pd(c.z + k);
        __m128d hx = lx, hy = ly, hz = lz;
        for (k += 2; k + 2 <= to; k += 2) {
            const __m128d x = _mm_loadu_pd(c.x + k), y = _mm_loadu_pd(c.y + k), z = _mm_loadu_pd(c.z + k);
            lx = _mm_min_pd(x, lx);
            ly = _mm_min_pd(y, ly);
            lz = _mm_min_pd(z, lz);
            hx = _mm_max_pd(x, hx);
            hy = _mm_max_pd(y, hy);
            hz = _mm_max_pd(z, hz);
        }
        double l[2][3], h[2][3];
        const __m128d lanes[6] = {lx, ly, lz, hx, hy, hz};
        for (int a = 0; a < 3; ++a) {
            _mm_storel_pd(&l[0][a], lanes[a]);
            _mm_storeh_pd(&l[1][a], lanes[a]);
            _mm_storel_pd(&h[0][a], lanes[3 + a]);
            _mm_storeh_pd(&h[1][a], lanes[3 + a]);
        }
        for (int lane = 0; lane < 2; ++lane) {
            GrowBounds(low, high, {l[lane][0], l[lane][1], l[lane][2]});
            GrowBounds(low, high, {h[lane][0], h[lane][1], h[lane][2]});
        }
    }
#endif
    for (; k < to; ++k) GrowBounds(low, high, {c.x[k], c.y[k], c.z[k]});
}

// The greatest Dot(p - centre, p - centre) over the set's places [from, to), rounded as Dot rounds it.
double GreatestSquare(const FlatColumns& c, int32_t from, int32_t to, const Vector3& centre) {
    double greatest = 0.0;
    int32_t k = from;
#if HULLSMITH_SSE2
    const __m128d cx = _mm_set1_pd(centre.x), cy = _mm_set1_pd(centre.y), cz = _mm_set1_pd(centre.z);
    __m128d high = _mm_setzero_pd();
    for (; k + 2 <= to; k += 2) {
        const __m128d dx = _mm_sub_pd(_mm_loadu_pd(c.x + k), cx);
        const __m128d dy = _mm_sub_pd(_mm_loadu_pd(c.y + k), cy);
        const __m128d dz = _mm_sub_pd(_mm_loadu_pd(c.z + k), cz);
        high = _mm_max_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz)), high);
    }
    double lane[2];
    _mm_storeu_pd(lane, high);
    greatest = Larger(lane[0], lane[1]);
#endif
    for (; k < to; ++k) {
        const Vector3 d = Vector3{c.x[k], c.y[k], c.z[k]} - centre;
        greatest = Larger(greatest, Dot(d, d));
    }
    return greatest;
}

}  // namespace

bool UseFlat(PointSearch& s, const int32_t* allow) {
    if (s.flatCurrent) return true;
    if (s.active > CurrentFastPaths().flatMost || s.active == 0) return false;
    HULLSMITH_PHASE(kFlatBuild);
    if (!ReserveFlat(s, PaddedCount(s.active))) return false;
    // The tree's points in its order, the rejected ones left out.
    int32_t n = 0;
    for (int32_t k = 0; k < s.active; ++k) {
        const int32_t i = s.order[k];
        s.flatIndex[n] = i;
        n += allow[i] != 0 ? 1 : 0;
    }
    s.flatCount = n;
    s.flatFound = -1;
    const FlatColumns c = FlatColumnsOf(s);
    std::memset(c.inIndexOrder, 0, static_cast<size_t>(BlockCount(PaddedCount(n))) * sizeof(int32_t));
    std::memset(c.dotMade, 0, static_cast<size_t>(BlockCount(PaddedCount(n))) * sizeof(int32_t));
    c.dotList[0] = c.probeList[0] = 0;
    // The coordinates side by side, then block by block each block's box
    // (the points are finite, so the plain comparisons give the box), and
    // the set's.
    for (int32_t k = 0; k < n; ++k) {
        const Vector3& p = s.points[s.flatIndex[k]];
        c.x[k] = p.x;
        c.y[k] = p.y;
        c.z[k] = p.z;
    }
    const double slack = kDotMargin * s.magnitude;
    Vector3 lo = n > 0 ? s.points[s.flatIndex[0]] : Vector3{0.0, 0.0, 0.0}, hi = lo;
    for (int32_t b = 0, from = 0; from < n; ++b, from += kBlock) {
        const int32_t to = BlockEnd(from, n);
        int32_t lowest = s.flatIndex[from];
        for (int32_t k = from; k < to; ++k) lowest = s.flatIndex[k] < lowest ? s.flatIndex[k] : lowest;
        Vector3 low, high;
        BoxOf(c, from, to, low, high);
        GrowBounds(lo, hi, low);
        GrowBounds(lo, hi, high);
        // Its ball and half sizes, widened as the tree's leaves are.
        const Vector3 centre = low + (high - low) * 0.5;
        const double radius2 = GreatestSquare(c, from, to, centre);
        c.lowest[b] = static_cast<double>(lowest);
        c.centre[0][b] = centre.x;
        c.centre[1][b] = centre.y;
        c.centre[2][b] = centre.z;
        c.radius[b] = std::sqrt(radius2) * kWiden + slack;
        c.half[0][b] = Larger(centre.x - low.x, high.x - centre.x) * kWiden + slack;
        c.half[1][b] = Larger(centre.y - low.y, high.y - centre.y) * kWiden + slack;
        c.half[2][b] = Larger(centre.z - low.z, high.z - centre.z) * kWiden + slack;
    }
    for (int32_t k = n; k < PaddedCount(n); ++k) c.x[k] = c.y[k] = c.z[k] = c.dot[k] = c.probeDot[k] = kNotANumber;
    // A radius that bounds every |p - centre| as computed, widened far beyond its rounding.
    s.flatCentre = (lo + hi) * 0.5;
    const double farthest = GreatestSquare(c, 0, n, s.flatCentre);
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
    int32_t* list = cone ? c.dotList : c.probeList;
    const double high =
        MakeDots(s, c, dir, column, blocks, cone ? c.dotBounds : c.probeBounds, cone ? c.dotMade : nullptr, list);
    return FirstHolding(s, c, column, blocks, list, high);
}

int FlatFarthestOfDots(PointSearch& s, const Vector3& dir) {
    const FlatColumns c = FlatColumnsOf(s);
    const int32_t blocks = BlockCount(PaddedCount(s.flatCount));
    double high = -HUGE_VAL;
    for (int32_t l = 1; l <= c.dotList[0]; ++l) high = Larger(high, c.dotBlocks[c.dotList[l]]);
    // A block not made may now hold the greatest: its bound tells.
    for (int32_t b = 0; b < blocks; ++b) {
        if (c.dotMade[b] || !(c.dotBounds[b] >= high)) continue;
        MakeDotBlock(s, c, b, dir);
        high = Larger(high, c.dotBlocks[b]);
    }
    return FirstHolding(s, c, c.dot, c.dotBlocks, c.dotList, high);
}

void FlatReject(PointSearch& s, int point) {
    const int32_t k = PlaceOf(s, point);
    if (k < 0) return;
    const FlatColumns c = FlatColumnsOf(s);
    c.x[k] = c.y[k] = c.z[k] = c.dot[k] = c.probeDot[k] = kNotANumber;
    // Its block's greatest product, without it (a block not made has none yet).
    const int32_t b = k / kBlock;
    if (c.dotMade[b]) c.dotBlocks[b] = BlockGreatest(c.dot, b * kBlock, BlockEnd(b * kBlock, PaddedCount(s.flatCount)));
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
    // With SSE2 each group of four writes the places it keeps packed to the
    // front (the offsets of its set bits, from a table) and moves on by
    // their number.
    // A block holds places above the cut only if its bound (or, made, its
    // greatest product) reaches it, and above its own cut: its points lie
    // within its radius of its centre, so no farther from the first anchor
    // than this. The first test for 64 blocks at a time, in lanes.
    const int32_t blockCount = BlockCount(places);
    for (int32_t chunk = 0; chunk < blockCount; chunk += 64) {
        const int32_t chunkEnd = chunk + 64 < blockCount ? chunk + 64 : blockCount;
        for (uint64_t reaching = DotBlocksReaching(c, chunk, chunkEnd, cut); reaching != 0; reaching &= reaching - 1) {
            const int32_t b = chunk + static_cast<int32_t>(LowestBit(reaching));
            const int32_t from = b * kBlock;
            const Vector3 centre = {c.centre[0][b], c.centre[1][b], c.centre[2][b]};
            const double blockCut = Larger(
                cut, threshold[0] - (Length(centre - r[0]) + c.radius[b]) * (1.0 + 1e-6) * cone.reach * (1.0 + 1e-6));
            if (!c.dotMade[b]) {
                if (!(c.dotBounds[b] >= blockCut)) continue;
                MakeDotBlock(s, c, b, dir);
            }
            if (!(c.dotBlocks[b] >= blockCut)) continue;
            const int32_t to = BlockEnd(from, places);
#if HULLSMITH_SSE2
            const __m128d cutLanes = _mm_set1_pd(blockCut);
            for (int32_t k = from; k < to; k += 4) {
                const int bits = _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(c.dot + k), cutLanes)) |
                                 (_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(c.dot + k + 2), cutLanes)) << 2);
                const __m128i offsets = _mm_load_si128(reinterpret_cast<const __m128i*>(kPacked[bits]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(near + nearCount),
                                 _mm_add_epi32(_mm_set1_epi32(k), offsets));
                nearCount += kSetBits[bits];
            }
#else
            for (int32_t k = from; k < to; ++k) {
                near[nearCount] = k;
                nearCount += c.dot[k] >= blockCut ? 1 : 0;
            }
#endif
        }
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

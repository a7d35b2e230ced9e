#include "clean/NearPairs.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Bits.h"
#include "base/Counters.h"
#include "base/LargePages.h"
#include "base/RadixCounts.h"
#include "base/Threads.h"
#include "clean/MergeHelpers.h"

#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif

namespace hullsmith {

namespace {
// Why no near pair is missed.
//
// Positions are measured in sixteenths of two epsilons from the low corner
// lo: F = floor(16 u) with u = (p - lo) * inv per axis, inv = 1 / (2 epsilon),
// u >= 0. A near pair has |k - q| < epsilon exactly (rounding is monotone and
// epsilon is a double), so exact u that differ by less than 1/2; the three
// roundings of each computed u come to less than 2^-51 u < 2^-30 for u <
// 2^21, so computed u differ by less than 1/2 + 2^-29, and their F by at most
// 9. Two points whose F differ by more than 9 on some axis are not near.
// Two whose F differ by at most 6 on every axis are: their computed u differ
// by less than 7/16, their exact u by less than 7/16 + 2^-29, so the points
// by less than 0.88 epsilon, and the rounded difference stays below epsilon.
// The others are tested with the merge's own comparison.
//
// A column is the points whose F on x and on y agree above their low seven
// bits (a square 128 sixteenths wide), in order of F on z. A partner lies in
// the same column or in one of the eight around it, near the side or corner
// the two share. A point near its square's high side on x, on y or both, or
// near the low side on x and the high side on y, also stands in the
// neighbouring column across that side or corner: (x + 1, y), (x, y + 1),
// (x + 1, y + 1), (x - 1, y + 1). Each of the eight neighbours of a column is
// one of these moves from it or to it, and no two moves cancel, so every near
// pair meets in exactly one column with at least one of the two in its own
// place: the sweep only searches a point's own column, after it along z.
constexpr uint64_t kReachSixteenths = 9;
constexpr uint64_t kSureSixteenths = 6;
constexpr uint32_t kFineBits = 7;  // of F within a column's square
constexpr uint64_t kFineMask = (uint64_t{1} << kFineBits) - 1;
// Near a side: within reach of the neighbouring square.
constexpr uint64_t kLowSide = kReachSixteenths - 1;
constexpr uint64_t kHighSide = kFineMask + 1 - kReachSixteenths;
// Per axis the place within the column a point stands in, relative to its
// square's low side plus kPlaceBias: [10, 137] for the point in its own
// column, [1, 9] in the next one (its own place minus 128), [138, 146] in
// the one before (plus 128): a byte. Two places of one column differ as
// their F do. (Squares of 64 sixteenths put a third more points in other
// columns as well, and took longer on every cloud measured.)
constexpr uint32_t kPlaceBits = 8;
constexpr uint64_t kPlaceMask = (uint64_t{1} << kPlaceBits) - 1;
constexpr uint64_t kPlaceBias = kReachSixteenths + 1;
constexpr uint64_t kSquare = kFineMask + 1;
constexpr double kWidestCells = 2097152.0;  // 2^21 cells of two epsilons on an axis
// Radix digits of up to 11 bits (counts of 8 KiB a pass), 14 from
// kLargeCloud points on, where one pass fewer over the words pays for 64 KiB
// of counts.
constexpr uint32_t kLargeCloud = 32768;
constexpr uint32_t kMostDigitBits = 11;
constexpr uint32_t kMostDigitBitsLarge = 14;
constexpr uint64_t kTestsPerPoint = 64;   // pair tests the sweep may make, per place
constexpr uint64_t kTestsAlways = 65536;  // and in any case
constexpr uint64_t kPairsPerPoint = 2;    // pairs it may list, per place (and kTestsAlways)
// A point and its places in other columns take at most four words; the
// words of count points have room for count * 3 / 2 (the rest of the output's
// room is for their sorted copy), so most clouds (about 1.15 words a point
// on a sphere) fit and those that crowd the squares' sides take another path.
constexpr uint32_t kMostWordsPerPoint = 4;
// The most slabs the sweep is split into (one per job).
constexpr int kMostSlabs = kMostJobs;

// One word per place, from the top: the column (F on x, then on y, above
// their low seven bits), F on z, the places on x and on y within the column,
// the point number. Sorted on the column and F on z.
struct Packing {
    uint32_t fBits;  // of F on an axis
    uint32_t indexBits;
    uint64_t indexMask;
    uint64_t columnMask;  // of one axis's part of the column
    uint64_t zMask;
    uint32_t zShift;
    uint32_t columnShift;
    uint32_t rowShift;  // of the column's part on x

    uint64_t Z(uint64_t w) const { return (w >> zShift) & zMask; }
    uint64_t PlaceX(uint64_t w) const { return (w >> (indexBits + kPlaceBits)) & kPlaceMask; }
    uint64_t PlaceY(uint64_t w) const { return (w >> indexBits) & kPlaceMask; }
    // Whether the word stands for its point in a column other than its own.
    bool Moved(uint64_t w) const {
        return PlaceX(w) - kPlaceBias > kFineMask || PlaceY(w) - kPlaceBias > kFineMask;
    }
    uint32_t Index(uint64_t w) const { return static_cast<uint32_t>(w & indexMask); }
};

// Least significant digit first, on bits [shift, shift + bits) of the words;
// the result ends in words (from spare as needed). False without room.
bool SortWords(uint64_t*& wordsInOut, uint64_t*& spareInOut, uint32_t count, uint32_t shift, uint32_t bits) {
    uint64_t* words = wordsInOut;
    uint64_t* spare = spareInOut;
    const uint32_t most = count >= kLargeCloud ? kMostDigitBitsLarge : kMostDigitBits;
    const uint32_t passes = (bits + most - 1) / most;
    const uint32_t digitBits = (bits + passes - 1) / passes;
    const size_t buckets = size_t{1} << digitBits;
    const uint64_t mask = buckets - 1;
    uint32_t* counts = static_cast<uint32_t*>(std::calloc(buckets * passes, sizeof(uint32_t)));
    if (counts == nullptr) return false;
    // The counts of every pass in one read of the words (the usual two
    // and three passes without a loop over them).
    if (passes == 2) {
        uint32_t* const c0 = counts;
        uint32_t* const c1 = counts + buckets;
        const uint32_t s1 = shift + digitBits;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t w = words[i];
            ++c0[(w >> shift) & mask];
            ++c1[(w >> s1) & mask];
        }
    } else if (passes == 3) {
        uint32_t* const c0 = counts;
        uint32_t* const c1 = counts + buckets;
        uint32_t* const c2 = counts + 2 * buckets;
        const uint32_t s1 = shift + digitBits, s2 = shift + 2 * digitBits;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t w = words[i];
            ++c0[(w >> shift) & mask];
            ++c1[(w >> s1) & mask];
            ++c2[(w >> s2) & mask];
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t w = words[i];
            for (uint32_t p = 0; p < passes; ++p) ++counts[p * buckets + ((w >> (shift + p * digitBits)) & mask)];
        }
    }
    for (uint32_t p = 0; p < passes; ++p) {
        uint32_t* const c = counts + p * buckets;
        CountsToStarts(c, buckets);
        const uint32_t digitShift = shift + p * digitBits;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t w = words[i];
            spare[c[(w >> digitShift) & mask]++] = w;
        }
        uint64_t* const t = words;
        words = spare;
        spare = t;
    }
    std::free(counts);
    wordsInOut = words;
    spareInOut = spare;
    return true;
}

// The near pairs a sweep finds, each (higher number << 32) | lower number.
// The list starts in room lent to it (the unused end of the merge's output)
// and moves to a block of its own only when that is full.
class PairList {
public:
    PairList() = default;
    ~PairList() { Clear(); }
    PairList(const PairList&) = delete;
    PairList& operator=(const PairList&) = delete;

    void Lend(uint64_t* room, size_t size) {
        items_ = room;
        room_ = size;
        lent_ = true;
    }
    // False without room.
    bool Add(uint32_t a, uint32_t b) {
        if (size_ == room_ && !Grow()) return false;
        items_[size_++] = a > b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
        return true;
    }
    const uint64_t* Items() const { return items_; }
    size_t Size() const { return size_; }
    void Clear() {
        if (!lent_) std::free(items_);
        items_ = nullptr;
        size_ = room_ = 0;
        lent_ = false;
    }

private:
    bool Grow() {
        const size_t grown = room_ < 2048 ? 4096 : 2 * room_;
        uint64_t* more = static_cast<uint64_t*>(lent_ ? std::malloc(grown * sizeof(uint64_t))
                                                      : std::realloc(items_, grown * sizeof(uint64_t)));
        if (more == nullptr) return false;
        if (lent_ && size_ > 0) std::memcpy(more, items_, size_ * sizeof(uint64_t));
        items_ = more;
        room_ = grown;
        lent_ = false;
        return true;
    }

    uint64_t* items_ = nullptr;
    size_t size_ = 0, room_ = 0;
    bool lent_ = false;
};

// The merge's own comparison on two input points, as the merge reads them.
struct PairTest {
    const double* points;
    uint32_t stride;
    const Vector3* recip;
    double epsilon;

    bool Near(uint32_t a, uint32_t b) const {
        return IsNear(ReadMergePoint(points, stride, a, recip), ReadMergePoint(points, stride, b, recip), epsilon);
    }
    void Fetch(uint32_t i) const {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(points) + static_cast<size_t>(i) * stride;
        Prefetch(at);
        Prefetch(at + 2 * sizeof(double));  // the point may straddle two lines
    }
};

// The pairs that need the comparison, tested a few pairs later than they
// are found: the sweep goes through space, the points lie in input order,
// so each test would wait for two reads from memory otherwise.
class DelayedTests {
public:
    DelayedTests(const PairTest& test, PairList& pairs) : test_(test), pairs_(pairs) {}

    // False without room.
    bool Add(uint32_t a, uint32_t b) {
        test_.Fetch(a);
        test_.Fetch(b);
        const uint64_t pair = (uint64_t{a} << 32) | b;
        const uint64_t old = ring_[next_ & (kDelay - 1)];
        ring_[next_++ & (kDelay - 1)] = pair;
        return next_ <= kDelay || TestOne(old);
    }
    // Tests the pairs still waiting; false without room.
    bool Flush() {
        bool roomy = true;
        const uint32_t waiting = next_ < kDelay ? next_ : kDelay;
        for (uint32_t t = next_ - waiting; t != next_; ++t) roomy &= TestOne(ring_[t & (kDelay - 1)]);
        next_ = 0;
        return roomy;
    }

private:
    static constexpr uint32_t kDelay = 16;

    bool TestOne(uint64_t pair) {
        const uint32_t a = static_cast<uint32_t>(pair >> 32), b = static_cast<uint32_t>(pair);
        return !test_.Near(a, b) || pairs_.Add(a, b);
    }

    const PairTest& test_;
    PairList& pairs_;
    uint64_t ring_[kDelay] = {};
    uint32_t next_ = 0;
};

constexpr uint32_t kLanes = 16;

// Bit j set for each of the kLanes places from placeX, placeY within reach of
// (px, py): the differences, plus the reach, wrap around as bytes, and those
// within twice the reach pass.
inline uint32_t WithinInPlane(const uint8_t* placeX, const uint8_t* placeY, uint64_t px, uint64_t py) {
    const uint8_t biasX = static_cast<uint8_t>(px - kReachSixteenths),
                  biasY = static_cast<uint8_t>(py - kReachSixteenths);
#if HULLSMITH_SSE2
    const __m128i limit = _mm_set1_epi8(static_cast<char>(2 * kReachSixteenths));
    const __m128i dx = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(placeX)),
                                    _mm_set1_epi8(static_cast<char>(biasX)));
    const __m128i dy = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(placeY)),
                                    _mm_set1_epi8(static_cast<char>(biasY)));
    const __m128i inX = _mm_cmpeq_epi8(_mm_min_epu8(dx, limit), dx);
    const __m128i inY = _mm_cmpeq_epi8(_mm_min_epu8(dy, limit), dy);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(inX, inY)));
#else
    uint32_t bits = 0;
    for (uint32_t j = 0; j < kLanes; ++j) {
        const uint8_t dx = static_cast<uint8_t>(placeX[j] - biasX), dy = static_cast<uint8_t>(placeY[j] - biasY);
        bits |= static_cast<uint32_t>((dx <= 2 * kReachSixteenths) & (dy <= 2 * kReachSixteenths)) << j;
    }
    return bits;
#endif
}

// One sweep over the n sorted words: each word against those after it in
// its column whose F on z lies within reach, kLanes at a time on bytes of
// their places on x and y. A pair of words that both stand in another
// column than their own is not searched there (it meets where one of them
// is at home). Lists the pairs that are near; false when the budget or the
// room runs out. places: the n places on x, then on y (each with kLanes
// bytes more that the lanes may read).
bool SweepColumns(const Packing& packing, const uint64_t* words, uint32_t n, const uint8_t* places,
                  const PairTest& test, PairList& pairs) {
    const Packing k = packing;  // (in registers, whatever the stores)
    // Points crowded together (many copies of one point, a surface dense
    // for epsilon) would make the windows quadratic, where the merge pass
    // itself is not: past a budget of pair tests for the words swept so
    // far the sweep gives up, early on such a cloud, and the merge takes
    // another path; so it does past two pairs a word, which would take
    // more memory than the other path and more time.
    // What is left of the budget of tests: it grows by kTestsPerPoint a word.
    int64_t slack = static_cast<int64_t>(kTestsAlways);
    bool roomy = true;
    uint64_t exact = 0;  // (a counter)
    DelayedTests delayed(test, pairs);
    constexpr uint64_t r = kReachSixteenths;
    constexpr uint64_t sure = kSureSixteenths;
    const uint8_t* const placeX = places;
    const uint8_t* const placeY = places + n + kLanes;
    const uint64_t lowBits = (uint64_t{1} << k.zShift) - 1;
    const size_t mostPairs = kPairsPerPoint * n + kTestsAlways;
    uint32_t end = 0;
    for (uint32_t b = 0; b < n; ++b) {
        const uint64_t wb = words[b];
        const uint64_t z = k.Z(wb);
        // The last word within reach on z in the column: the keys and their
        // bounds rise, so end only moves forward. Four words at a time where
        // there are four: how many lie within, without a branch each.
        const uint64_t highWord = (wb | lowBits) + (((z + r <= k.zMask ? z + r : k.zMask) - z) << k.zShift);
        end = end > b ? end : b + 1;
        for (;;) {
            if (end + 4 > n) {
                while (end < n && words[end] <= highWord) ++end;
                break;
            }
            const uint32_t within =
                static_cast<uint32_t>(words[end] <= highWord) + static_cast<uint32_t>(words[end + 1] <= highWord) +
                static_cast<uint32_t>(words[end + 2] <= highWord) + static_cast<uint32_t>(words[end + 3] <= highWord);
            end += within;
            if (within < 4) break;
        }
        // The first kLanes places after b are tested whether or not they
        // lie in the window (most windows are short, many empty): a branch
        // on its length would often go the other way.
        const uint32_t length = end - b - 1;
        slack += static_cast<int64_t>(kTestsPerPoint) - static_cast<int64_t>(length);
        const uint64_t px = placeX[b], py = placeY[b];
        const uint32_t first = length < kLanes ? length : kLanes;
        uint32_t bits = WithinInPlane(placeX + b + 1, placeY + b + 1, px, py) & ((1u << first) - 1);
        if (bits != 0 || length > kLanes) {
            for (uint32_t from = b + 1;;) {
                for (; bits != 0; bits &= bits - 1) {
                    const uint64_t wa = words[from + LowestBit(bits)];
                    if (k.Moved(wb) && k.Moved(wa)) continue;
                    // Within the sure distance on every axis: near without reading the points.
                    const uint64_t dx = k.PlaceX(wa) - px + sure, dy = k.PlaceY(wa) - py + sure;
                    const uint64_t dz = k.Z(wa) - z;
                    const bool near = ((dx <= 2 * sure) & (dy <= 2 * sure) & (dz <= sure)) != 0;
                    exact += near ? 0 : 1;
                    roomy &= near ? pairs.Add(k.Index(wa), k.Index(wb)) : delayed.Add(k.Index(wa), k.Index(wb));
                }
                from += kLanes;
                if (from >= end) break;
                bits = WithinInPlane(placeX + from, placeY + from, px, py);
                if (end - from < kLanes) bits &= (1u << (end - from)) - 1;
            }
            if (!roomy || pairs.Size() > mostPairs) break;
        }
        if (slack < 0) break;
    }
    HULLSMITH_COUNT(kMergeTests, exact);
    static_cast<void>(exact);
    if (slack < 0 || !roomy || pairs.Size() > mostPairs) return false;
    return delayed.Flush() && roomy;
}

// Whether the n sorted words hold so many copies of one position (the same
// sixteenths on every axis, as an STL file's repeated corners have) that
// their pairs alone would outnumber the points: the copies of a point are
// listed pair by pair, where the packed grid's table finds the one kept
// point among them in a single search.
bool ManyCopies(const Packing& k, const uint64_t* words, uint32_t n) {
    uint64_t pairs = 0, run = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const bool same = ((words[i] ^ words[i - 1]) >> k.indexBits) == 0;
        run = same ? run + 1 : 0;
        pairs += run;
    }
    return pairs > n;
}

// Sorts the n words (spare as scratch; both blocks hold blockWords) and
// sweeps them into the list of near pairs; false without room or past the
// budget. The block the sort leaves holds the places' bytes and then, lent,
// the first pairs.
bool SortAndSweep(const Packing& k, uint64_t* words, uint64_t* spare, size_t blockWords, uint32_t n,
                  const PairTest& test, PairList& pairs) {
    bool done = SortWords(words, spare, n, k.zShift, 3 * k.fBits - 2 * kFineBits);
    if (done && ManyCopies(k, words, n)) done = false;
    if (!done) return false;
    // The lanes may read past the last place: each axis's bytes end in kLanes more.
    const size_t placeBytes = 2 * (static_cast<size_t>(n) + kLanes);
    const size_t placeWords = (placeBytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    uint8_t* places = nullptr;
    uint8_t* own = nullptr;
    if (placeWords <= blockWords) {
        places = reinterpret_cast<uint8_t*>(spare);
        pairs.Clear();
        pairs.Lend(spare + placeWords, blockWords - placeWords);
    } else {
        own = static_cast<uint8_t*>(std::malloc(placeBytes));
        if (own == nullptr) return false;
        places = own;
    }
    uint8_t* const placeX = places;
    uint8_t* const placeY = places + n + kLanes;
    const uint32_t yShift = k.indexBits, xShift = k.indexBits + kPlaceBits;  // (bytes may alias k)
    for (uint32_t i = 0; i < n; ++i) {
        placeX[i] = static_cast<uint8_t>((words[i] >> xShift) & kPlaceMask);
        placeY[i] = static_cast<uint8_t>((words[i] >> yShift) & kPlaceMask);
    }
    std::memset(placeX + n, 0, kLanes);
    std::memset(placeY + n, 0, kLanes);
    done = SweepColumns(k, words, n, places, test, pairs);
    std::free(own);
    return done;
}

// The packed form of the points' positions for this epsilon, or false when
// it does not fit a word.
bool MakePacking(uint32_t count, double epsilon, const Vector3& lo, const Vector3& hi, Packing& k, double& inv) {
    inv = 1.0 / (2.0 * epsilon);
    const double widest = std::fmax((hi.x - lo.x) * inv, std::fmax((hi.y - lo.y) * inv, (hi.z - lo.z) * inv));
    if (!(widest < kWidestCells)) return false;
    k.fBits = BitWidth(static_cast<uint64_t>(widest * 16.0));
    if (k.fBits < kFineBits) k.fBits = kFineBits;
    k.indexBits = BitWidth(count - 1);
    if (3 * k.fBits - 2 * kFineBits + 2 * kPlaceBits + k.indexBits > 64) return false;
    k.indexMask = (uint64_t{1} << k.indexBits) - 1;
    k.columnMask = (uint64_t{1} << (k.fBits - kFineBits)) - 1;
    k.zMask = (uint64_t{1} << k.fBits) - 1;
    k.zShift = k.indexBits + 2 * kPlaceBits;
    k.columnShift = k.zShift + k.fBits;
    k.rowShift = k.columnShift + k.fBits - kFineBits;
    return true;
}

// The words of points [begin, end), each point's own followed by those of
// its places in other columns, at words[0 ..); their number, or more than
// room when they do not fit.
size_t PackPoints(const Packing& packing, const double* points, uint32_t stride, uint32_t begin, uint32_t end,
                  const Vector3* recip, double inv, const Vector3& lo, uint64_t* words, size_t room) {
    const Packing k = packing;  // (in registers, whatever the stores)
    const uint64_t last = k.columnMask;
    // The fields are apart, so a word is a sum of each times its place's
    // weight (multiplications, which need no shift count in a register).
    const uint64_t perRow = uint64_t{1} << k.rowShift, perColumn = uint64_t{1} << k.columnShift;
    const uint64_t perZ = uint64_t{1} << k.zShift;
    const uint64_t perX = uint64_t{1} << (k.indexBits + kPlaceBits), perY = uint64_t{1} << k.indexBits;
    const uint64_t bias = kPlaceBias * (perX + perY);
    // What a move to the next column on x (on y) adds to a word: one column
    // more, one square less of place (modulo 2^64).
    const uint64_t toNextX = perRow - kSquare * perX;
    const uint64_t toNextY = perColumn - kSquare * perY;
    const uint64_t toBoth = toNextX + toNextY, toBack = toNextY - toNextX;
    // Times 1 where there is no recip: the same double.
    const Vector3 scale = recip != nullptr ? *recip : Vector3{1.0, 1.0, 1.0};
    const unsigned char* at = reinterpret_cast<const unsigned char*>(points) + static_cast<size_t>(begin) * stride;
#if HULLSMITH_SSE2
    const __m128d scaleXY = _mm_set_pd(scale.y, scale.x), loXY = _mm_set_pd(lo.y, lo.x);
    const __m128d invXY = _mm_set1_pd(inv), sixteen = _mm_set1_pd(16.0);
#endif
    size_t w = 0;
    for (uint32_t i = begin; i < end; ++i, at += stride) {
        // (One more word is written than stands.)
        if (w + kMostWordsPerPoint + 1 > room) return room + 1;
        // F below 2^25: the signed conversion, one instruction.
        double z;
        std::memcpy(&z, at + 2 * sizeof(double), sizeof(double));
        const uint64_t fz = static_cast<uint64_t>(static_cast<int64_t>((z * scale.z - lo.z) * inv * 16.0));
#if HULLSMITH_SSE2
        // x and y side by side, the same operations as one by one.
        const __m128d xy = _mm_mul_pd(_mm_loadu_pd(reinterpret_cast<const double*>(at)), scaleXY);
        const __m128i f = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(xy, loXY), invXY), sixteen));
        const uint64_t fx = static_cast<uint32_t>(_mm_cvtsi128_si32(f));
        const uint64_t fy = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(f, 1)));
#else
        double x, y;
        std::memcpy(&x, at, sizeof(double));
        std::memcpy(&y, at + sizeof(double), sizeof(double));
        const uint64_t fx = static_cast<uint64_t>(static_cast<int64_t>((x * scale.x - lo.x) * inv * 16.0));
        const uint64_t fy = static_cast<uint64_t>(static_cast<int64_t>((y * scale.y - lo.y) * inv * 16.0));
#endif
        const uint64_t cx = fx >> kFineBits, cy = fy >> kFineBits;
        const uint64_t ex = fx & kFineMask, ey = fy & kFineMask;
        // Without a branch each: 1 where the word stands.
        const size_t highX = static_cast<size_t>(ex >= kHighSide) & static_cast<size_t>(cx < last);
        const size_t lowX = static_cast<size_t>(ex <= kLowSide) & static_cast<size_t>(cx > 0);
        const size_t highY = static_cast<size_t>(ey >= kHighSide) & static_cast<size_t>(cy < last);
        // Every word is written, the count moves on only for those that stand
        // (whose fields the moves leave in range).
        const uint64_t own = cx * perRow + cy * perColumn + fz * perZ + ex * perX + ey * perY + bias + i;
        words[w] = own;
        words[w + 1] = own + toNextX;
        w += 1 + highX;
        words[w] = own + toNextY;
        w += highY;
        words[w] = own + toBoth;
        w += highX & highY;
        words[w] = own + toBack;
        w += lowX & highY;
    }
    return w;
}

// The sweep in slabs of rows, each slab sorted and swept on a thread of its
// own: the words of a slab are those that stand in its rows. Every near pair
// meets in one column only, so it is listed once, in the list of that
// column's slab. kSequential when the split does not pay (most words in a
// few rows).
enum class SlabResult { kListed, kFailed, kSequential };

SlabResult ListInSlabs(const Packing& k, double inv, const PairTest& test, uint32_t count, const Vector3& lo, int slabs,
                       uint64_t* scratch, PairList* lists) {
    const size_t rows = static_cast<size_t>(k.columnMask) + 1;
    // The packed words of job j at [3 b / 2, 3 e / 2) for its points [b, e),
    // then, slab by slab, the words of each slab from half the scratch on.
    const size_t half = static_cast<size_t>(count) * 3 / 2;
    uint64_t* packed = scratch;
    uint64_t* sorted = scratch + half;
    auto jobBegin = [&](int j) {
        return static_cast<uint32_t>(uint64_t{count} * static_cast<uint32_t>(j) / static_cast<uint32_t>(slabs));
    };
    auto areaBegin = [&](int j) { return static_cast<size_t>(jobBegin(j)) * 3 / 2; };
    // Per job and row how many words stand there.
    uint32_t* perRow = static_cast<uint32_t*>(std::calloc(rows * static_cast<size_t>(slabs), sizeof(uint32_t)));
    if (perRow == nullptr) return SlabResult::kFailed;
    size_t made[kMostSlabs] = {};
    auto pack = [&](int j) {
        const size_t area = areaBegin(j), room = areaBegin(j + 1) - area;
        made[j] = PackPoints(k, test.points, test.stride, jobBegin(j), jobBegin(j + 1), test.recip, inv, lo,
                             packed + area, room);
        if (made[j] > room) return;
        uint32_t* all = perRow + rows * static_cast<size_t>(j);
        for (size_t i = area, e = area + made[j]; i < e; ++i) all[packed[i] >> k.rowShift] += 1;
    };
    RunJobs(slabs, pack);
    for (int j = 0; j < slabs; ++j) {
        if (made[j] > areaBegin(j + 1) - areaBegin(j)) {
            std::free(perRow);
            return SlabResult::kFailed;
        }
    }

    // Slab t holds rows [first[t], first[t + 1]), about an equal share of the words.
    uint64_t total = 0;
    for (int j = 0; j < slabs; ++j) total += made[j];
    size_t first[kMostSlabs + 1];
    first[0] = 0;
    int parts = 1;
    uint64_t sum = 0;
    for (size_t r = 0; r < rows && parts < slabs; ++r) {
        for (int j = 0; j < slabs; ++j) sum += perRow[rows * static_cast<size_t>(j) + r];
        if (sum * static_cast<uint64_t>(slabs) >= total * static_cast<uint64_t>(parts)) first[parts++] = r + 1;
    }
    while (parts > 1 && first[parts - 1] >= rows) --parts;
    first[parts] = rows;
    if (parts < 2) {
        std::free(perRow);
        return SlabResult::kSequential;
    }
    // Where each job writes its words of each slab: slab by slab, job by job.
    uint32_t at[kMostSlabs][kMostSlabs];
    uint32_t slabBegin[kMostSlabs + 1];
    uint64_t place = 0;
    for (int t = 0; t < parts; ++t) {
        slabBegin[t] = static_cast<uint32_t>(place);
        for (int j = 0; j < slabs; ++j) {
            const uint32_t* all = perRow + rows * static_cast<size_t>(j);
            at[j][t] = static_cast<uint32_t>(place);
            for (size_t r = first[t]; r < first[t + 1]; ++r) place += all[r];
        }
    }
    slabBegin[parts] = static_cast<uint32_t>(place);
    std::free(perRow);
    uint8_t* slabOfRow = static_cast<uint8_t*>(std::malloc(rows));
    if (slabOfRow == nullptr) return SlabResult::kFailed;
    for (int t = 0; t < parts; ++t) {
        for (size_t r = first[t]; r < first[t + 1]; ++r) slabOfRow[r] = static_cast<uint8_t>(t);
    }
    auto scatter = [&](int j) {
        // A copy of its own: the jobs' places share a cache line.
        uint32_t to[kMostSlabs];
        for (int t = 0; t < parts; ++t) to[t] = at[j][t];
        for (size_t i = areaBegin(j), e = areaBegin(j) + made[j]; i < e; ++i) {
            const uint64_t w = packed[i];
            sorted[to[slabOfRow[w >> k.rowShift]]++] = w;
        }
    };
    RunJobs(slabs, scatter);
    std::free(slabOfRow);

    // Each slab: its sort and sweep, the packed words' places as scratch.
    bool done[kMostSlabs] = {};
    auto sweep = [&](int t) {
        const uint32_t b = slabBegin[t], n = slabBegin[t + 1] - b;
        done[t] = n == 0 || SortAndSweep(k, sorted + b, packed + b, n, n, test, lists[t]);
    };
    RunJobs(parts, sweep);

    bool all = true;
    for (int t = 0; t < parts; ++t) all = all && done[t];
    return all ? SlabResult::kListed : SlabResult::kFailed;
}

// How many slabs of rows the sweep over count points is split into.
int SlabsFor(uint32_t count) {
    // The slabs' words are counted in 32 bits.
    if (count > UINT32_MAX / 2) return 1;
    return JobsFor(count);
}

// Lists every near pair of the points, each once, in lists[0 .. kMostSlabs),
// with the scratch (three words a point) for the words, their sorted copy
// and the first pairs.
bool ListNearPairs(const PairTest& test, uint32_t count, const Vector3& lo, const Vector3& hi, uint64_t* scratch,
                   PairList* lists) {
    Packing k;
    double inv = 0.0;
    if (!MakePacking(count, test.epsilon, lo, hi, k, inv)) return false;
    const size_t half = static_cast<size_t>(count) * 3 / 2;

    const int slabs = SlabsFor(count);
    if (slabs > 1) {
        const SlabResult r = ListInSlabs(k, inv, test, count, lo, slabs, scratch, lists);
        if (r != SlabResult::kSequential) return r == SlabResult::kListed;
        for (int t = 0; t < kMostSlabs; ++t) lists[t].Clear();
    }

    const size_t n = PackPoints(k, test.points, test.stride, 0, count, test.recip, inv, lo, scratch, half);
    if (n > half || n > UINT32_MAX) return false;
    return SortAndSweep(k, scratch, scratch + half, half, static_cast<uint32_t>(n), test, lists[0]);
}

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A barrier to the compiler's reordering of memory accesses (the same bytes
// served as words and then as points).
inline void ScratchDone() {
#if defined(__GNUC__)
    __asm__ __volatile__("" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// From this many points the pass fetches the partners' slots kNumbersAhead
// and kSlotsAhead points ahead (below, its blocks stay in the caches and the
// fetches would only cost).
constexpr uint32_t kFetchAheadFrom = 262144;
constexpr uint32_t kNumbersAhead = 16, kSlotsAhead = 8;
constexpr uint32_t kPrefix = 1024;      // points looked at for copies before the sweep
constexpr uint32_t kCopySlotBits = 11;  // a table of 2048 of them

// Whether more than half the first kPrefix points are copies of an earlier
// one (the same coordinates), as in an STL file, whose triangles list their
// corners one by one: ManyCopies would only find it after the sort. A table
// of the points met, by hash of their coordinates, each slot the last point
// of its hash; it misses a copy now and then, which only errs towards the sweep.
bool CopiesFirst(const PairTest& test, uint32_t count) {
    const uint32_t n = count < kPrefix ? count : kPrefix;
    uint32_t* slots = static_cast<uint32_t*>(std::malloc((size_t{1} << kCopySlotBits) * sizeof(uint32_t)));
    if (slots == nullptr) return false;
    std::memset(slots, 0xFF, (size_t{1} << kCopySlotBits) * sizeof(uint32_t));
    uint32_t copies = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3 p = ReadMergePoint(test.points, test.stride, i, test.recip);
        uint64_t bits[3];
        std::memcpy(bits, &p, sizeof(bits));
        uint64_t h =
            (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] * 0xC2B2AE3D27D4EB4Full) ^ (bits[2] * 0x165667B19E3779F9ull);
        h ^= h >> 29;
        uint32_t& slot = slots[(h * 0xBF58476D1CE4E5B9ull) >> (64 - kCopySlotBits)];
        if (slot != kNone) {
            const Vector3 q = ReadMergePoint(test.points, test.stride, slot, test.recip);
            copies += (p.x == q.x && p.y == q.y && p.z == q.z) ? 1 : 0;
        }
        slot = i;
    }
    std::free(slots);
    return copies > n / 2;
}

}  // namespace

bool MergeFromNearPairs(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                        const Vector3& centre, double epsilon, const Vector3& lo, const Vector3& hi, Vector3* out,
                        uint32_t& keptCount) {
    if (count < 2) return false;
    const PairTest test = {points, stride, recip, epsilon};
    if (CopiesFirst(test, count)) return false;
    // Until the pass writes the kept points, out (24 bytes a point) holds the
    // words, their sorted copy and the first pairs: no more memory than the
    // output's for all but the pairs beyond one a point.
    static_assert(sizeof(Vector3) == 3 * sizeof(uint64_t), "three words a point");
    uint64_t* scratch = reinterpret_cast<uint64_t*>(out);
    PairList lists[kMostSlabs];
    if (!ListNearPairs(test, count, lo, hi, scratch, lists)) return false;

    // Each point's partners of lower number, by the higher one: at[i + 1]
    // counts them, then (summed) where they start, then (filled) where they
    // end. Partners of i are partner[at[i] .. at[i + 1]).
    size_t pairs = 0;
    for (const PairList& list : lists) pairs += list.Size();
    HULLSMITH_COUNT(kMergePairs, pairs);
    if (pairs > UINT32_MAX) return false;
    uint32_t* at = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(uint32_t)));
    uint32_t* partner = static_cast<uint32_t*>(std::malloc((pairs > 0 ? pairs : 1) * sizeof(uint32_t)));
    if (at == nullptr || partner == nullptr) {
        std::free(at);
        std::free(partner);
        return false;
    }
    for (const PairList& list : lists) {
        const uint64_t* items = list.Items();
        for (size_t e = 0, n = list.Size(); e < n; ++e) ++at[(items[e] >> 32) + 1];
    }
    // Shifted down by one: at[i + 1] the start of i's partners, so that
    // filling them leaves at[i + 1] at their end.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = at[i + 1];
        at[i + 1] = sum;
        sum += n;
    }
    for (PairList& list : lists) {
        const uint64_t* items = list.Items();
        for (size_t e = 0, n = list.Size(); e < n; ++e) {
            partner[at[(items[e] >> 32) + 1]++] = static_cast<uint32_t>(items[e]);
        }
        list.Clear();
    }
    // The scratch's words are read for the last time: no write of a kept
    // point may be moved before it.
    ScratchDone();

    // Per kept slot, the number of the input point it holds and how many it
    // stands for, side by side (one read from memory). Per input point, once
    // passed, the slot it merged into: at[i], which no later point reads as a
    // start.
    struct Slot {
        uint32_t holder, standsFor;
    };
    Slot* slots = static_cast<Slot*>(std::malloc(static_cast<size_t>(count) * sizeof(Slot)));
    if (slots == nullptr) {
        std::free(at);
        std::free(partner);
        return false;
    }
    uint32_t* const slotOf = at;
    uint32_t kept = 0;
    // On a large cloud the partners' slots lie anywhere in memory beyond the
    // caches: those of the coming points' partners are fetched ahead, in two
    // steps (the slot numbers, then what they hold; a partner not passed yet
    // has a start there, fetched only when it happens to lie in range).
    const bool fetchAhead = count >= kFetchAheadFrom;
    for (uint32_t i = 0; i < count; ++i) {
        if (fetchAhead && i + kNumbersAhead < count) {
            for (uint32_t e = at[i + kNumbersAhead], end = at[i + kNumbersAhead + 1]; e < end; ++e) {
                Prefetch(&slotOf[partner[e]]);
            }
            for (uint32_t e = at[i + kSlotsAhead], end = at[i + kSlotsAhead + 1]; e < end; ++e) {
                const uint32_t s = slotOf[partner[e]];
                if (s < count) {
                    Prefetch(&slots[s]);
                    Prefetch(&out[s]);
                }
            }
        }
        const uint32_t begin = at[i], end = at[i + 1];
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        // The first kept slot near q: the lowest that holds one of its partners.
        uint32_t first = kNone;
        for (uint32_t e = begin; e < end; ++e) {
            const uint32_t j = partner[e];
            const uint32_t s = slotOf[j];
            if (slots[s].holder == j && s < first) first = s;
        }
        if (first == kNone) {
            out[kept] = q;
            slots[kept] = {i, 1};
            slotOf[i] = kept++;
            continue;
        }
        // q takes the slot when it lies farther from the centre and every
        // point the slot stands for is among its partners.
        if (SquaredDistanceZYX(out[first], centre) < SquaredDistanceZYX(q, centre)) {
            uint32_t near = 0;
            for (uint32_t e = begin; e < end; ++e) near += slotOf[partner[e]] == first ? 1 : 0;
            if (near == slots[first].standsFor) {
                HULLSMITH_COUNT(kMergeReplacements, 1);
                out[first] = q;
                slots[first].holder = i;
            }
        }
        ++slots[first].standsFor;
        slotOf[i] = first;
    }
    std::free(at);
    std::free(partner);
    std::free(slots);
    keptCount = kept;
    return true;
}

}  // namespace hullsmith

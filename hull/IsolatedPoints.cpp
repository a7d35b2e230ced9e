#include "hull/IsolatedPoints.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hull/MergeHelpers.h"
#include "hull/core/LargePages.h"
#include "hull/core/RadixCounts.h"

namespace hullsmith {

uint32_t gIsolateFrom = 32768;

namespace {
// Why no near pair is missed.
//
// Positions are measured in sixteenths of two epsilons from the low corner
// lo: F = floor(16 u) with u = (p - lo) * inv per axis, inv = 1 / (2 epsilon),
// u >= 0. A near pair has |k - q| < epsilon exactly (rounding is monotone and
// epsilon is a double), so exact u that differ by less than 1/2; the three
// roundings of each computed u come to less than 2^-51 u < 2^-30 for u <
// 2^21, so computed u differ by less than 1/2 + 2^-29, and their F by at most
// 9. Two points whose F differ by more than 9 on some axis are not near; all
// others count as possibly near.
//
// The sweep goes column by column, a column being the points whose F on x
// and on y agree above their low six bits (a square 64 sixteenths wide), in
// order of F on z: a partner lies in the same column or a neighbouring one.
constexpr uint64_t kReachSixteenths = 9;
constexpr uint32_t kFineBits = 6;           // of F within a column's square
constexpr uint64_t kFineMask = (uint64_t{1} << kFineBits) - 1;
constexpr double kWidestCells = 2097152.0;  // 2^21 cells of two epsilons on an axis
// From this many points the table of the merge pass no longer fits in the
// caches.
constexpr uint32_t kLargeCloud = 524288;
// Radix digits of up to 11 bits (counts of 8 KiB a pass), 14 from
// kLargeCloud points on, where fewer passes pay for 64 KiB of counts.
constexpr uint32_t kMostDigitBits = 11;
constexpr uint32_t kMostDigitBitsLarge = 14;
constexpr uint32_t kSampleStep = 32;
constexpr uint32_t kLeastSample = 1024;     // points in a sample worth its estimate
// Beyond these shares of marked points the marks do not pay: while the
// table fits in the caches (fewer than kLargeCloud points) a search costs
// little, and only a cloud with few marked points gains.
constexpr double kMostMarkedShare = 0.5;
constexpr double kMostMarkedShareSmall = 0.25;
constexpr size_t kRowRoomAlways = 4096;     // columns of a row the sweep always has room for
constexpr uint64_t kTestsPerPoint = 16;     // pair tests the sweep may make, per point
constexpr uint64_t kTestsAlways = 65536;    // and in any case

// One word per point, from the top: the column (F on x, then on y, above
// their low six bits), F on z, the low six bits of F on x and on y, the
// point number. Sorted on the column and F on z.
struct Packing {
    uint32_t fBits;  // of F on an axis
    uint32_t indexBits;
    uint64_t indexMask;
    uint64_t columnMask;  // of one axis's part of the column
    uint64_t zMask;
    uint32_t zShift;
    uint32_t columnShift;

    uint64_t Word(uint64_t fx, uint64_t fy, uint64_t fz, uint32_t i) const {
        return ((fx >> kFineBits) << (columnShift + fBits - kFineBits)) | ((fy >> kFineBits) << columnShift) |
               (fz << zShift) | ((fx & kFineMask) << (indexBits + kFineBits)) | ((fy & kFineMask) << indexBits) | i;
    }
    uint64_t Column(uint64_t w) const { return w >> columnShift; }
    uint64_t Z(uint64_t w) const { return (w >> zShift) & zMask; }
    uint64_t X(uint64_t w) const {
        return ((w >> (columnShift + fBits - kFineBits)) << kFineBits) | ((w >> (indexBits + kFineBits)) & kFineMask);
    }
    uint64_t Y(uint64_t w) const {
        return (((w >> columnShift) & columnMask) << kFineBits) | ((w >> indexBits) & kFineMask);
    }
    uint32_t Index(uint64_t w) const { return static_cast<uint32_t>(w & indexMask); }
};

inline bool Within(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) <= kReachSixteenths; }

// Least significant digit first, on bits [shift, shift + bits) of the words;
// the result ends in words (from spare as needed). False without room.
bool SortWords(uint64_t*& words, uint64_t*& spare, uint32_t count, uint32_t shift, uint32_t bits) {
    const uint32_t most = count >= kLargeCloud ? kMostDigitBitsLarge : kMostDigitBits;
    const uint32_t passes = (bits + most - 1) / most;
    const uint32_t digitBits = (bits + passes - 1) / passes;
    const size_t buckets = size_t{1} << digitBits;
    uint32_t* counts = static_cast<uint32_t*>(std::calloc(buckets * passes, sizeof(uint32_t)));
    if (counts == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t p = 0; p < passes; ++p) {
            ++counts[p * buckets + ((words[i] >> (shift + p * digitBits)) & (buckets - 1))];
        }
    }
    for (uint32_t p = 0; p < passes; ++p) {
        uint32_t* c = counts + p * buckets;
        CountsToStarts(c, buckets);
        const uint32_t digitShift = shift + p * digitBits;
        for (uint32_t i = 0; i < count; ++i) spare[c[(words[i] >> digitShift) & (buckets - 1)]++] = words[i];
        uint64_t* t = words;
        words = spare;
        spare = t;
    }
    std::free(counts);
    return true;
}

// Sets bit i of the marks; 1 when it was not set yet, else 0.
uint32_t MarkNew(uint64_t* mayMerge, uint32_t i) {
    const uint32_t fresh = MayMerge(mayMerge, i) ? 0 : 1;
    mayMerge[i >> 6] |= uint64_t{1} << (i & 63);
    return fresh;
}

// MarkPointsThatMayMerge on the points as given, whatever their share.
bool MarkNearPairs(const double* points, uint32_t stride, uint32_t count, const Vector3* recip, double epsilon,
                   const Vector3& lo, const Vector3& hi, uint64_t* mayMerge, uint32_t& marked) {
    if (count < 2) return false;
    const double inv = 1.0 / (2.0 * epsilon);
    const double widest = std::fmax((hi.x - lo.x) * inv, std::fmax((hi.y - lo.y) * inv, (hi.z - lo.z) * inv));
    if (!(widest < kWidestCells)) return false;
    Packing k;
    k.fBits = BitWidth(static_cast<uint64_t>(widest * 16.0));
    if (k.fBits < kFineBits) k.fBits = kFineBits;
    k.indexBits = BitWidth(count - 1);
    if (3 * k.fBits + k.indexBits > 64) return false;
    k.indexMask = (uint64_t{1} << k.indexBits) - 1;
    k.columnMask = (uint64_t{1} << (k.fBits - kFineBits)) - 1;
    k.zMask = (uint64_t{1} << k.fBits) - 1;
    k.zShift = k.indexBits + 2 * kFineBits;
    k.columnShift = k.zShift + k.fBits;

    // Room for the words and their sorted copy, and for two rows of columns:
    // no more than a 128th of the points (or a few thousand), so that very
    // many columns (a tiny epsilon) do not raise the peak.
    const size_t columnsPerRow = static_cast<size_t>(k.columnMask) + 1;
    const size_t rowRoom = columnsPerRow < count ? columnsPerRow : count;
    if (rowRoom > kRowRoomAlways && rowRoom > count / 128) return false;
    const uint64_t need = uint64_t{count} * 2 * sizeof(uint64_t);
    if (need != static_cast<size_t>(need)) return false;  // beyond a 32-bit address space
    const size_t bytes = static_cast<size_t>(need);
    uint64_t* block = static_cast<uint64_t*>(std::malloc(bytes));
    if (block == nullptr) return false;
    AdviseLargePages(block, bytes);
    uint64_t* words = block;
    uint64_t* spare = block + count;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        const uint64_t fx = static_cast<uint64_t>((q.x - lo.x) * inv * 16.0);
        const uint64_t fy = static_cast<uint64_t>((q.y - lo.y) * inv * 16.0);
        const uint64_t fz = static_cast<uint64_t>((q.z - lo.z) * inv * 16.0);
        words[i] = k.Word(fx, fy, fz, i);
    }
    if (!SortWords(words, spare, count, k.zShift, 3 * k.fBits - 2 * kFineBits)) {
        std::free(block);
        return false;
    }

    // One sweep, column by column, in the sorted order: rows of columns
    // along y, the rows along x. Within a column a point can only have a
    // partner after it along z when the next one lies within reach. A
    // partner in another column lies in one of the eight around it, near the
    // side or corner the two share; each pair of columns is searched once,
    // from the later one: the column before it in its row (y - 1) and the
    // three of the row before (x - 1; y - 1, y, y + 1), whose places the
    // sweep keeps.
    uint32_t found = 0;
    // Points crowded together (many copies of one point) would make the
    // windows quadratic, where the merge pass itself is not: past a budget
    // of pair tests the marking gives up and the pass goes without.
    uint64_t tests = 0;
    const uint64_t budget = kTestsPerPoint * count + kTestsAlways;
    auto markPair = [&](uint64_t a, uint64_t b) {
        found += MarkNew(mayMerge, k.Index(a));
        found += MarkNew(mayMerge, k.Index(b));
    };
    auto mayBeNear = [&](uint64_t a, uint64_t b) {
        return Within(k.X(a), k.X(b)) && Within(k.Y(a), k.Y(b)) && Within(k.Z(a), k.Z(b));
    };
    // The pairs within reach of the listed places that pass inA (ascending,
    // in one column) and the points of [bs, be) that pass inB, both along z:
    // a window of the second follows each point of the first.
    auto pairRuns = [&](const uint32_t* list, uint32_t listed, auto inA, uint32_t bs, uint32_t be, auto inB) {
        uint32_t from = bs;
        for (uint32_t t = 0; t < listed && from < be; ++t) {
            const uint64_t wa = words[list[t]];
            if (!inA(wa)) continue;
            const uint64_t za = k.Z(wa);
            while (from < be && k.Z(words[from]) + kReachSixteenths < za) ++from;
            for (uint32_t j = from; j < be && k.Z(words[j]) <= za + kReachSixteenths; ++j) {
                if (inB(words[j]) && mayBeNear(wa, words[j])) markPair(wa, words[j]);
                if (++tests > budget) return false;
            }
        }
        return true;
    };
    // A point near its square's low or high side on x or y: within reach of
    // the neighbouring square.
    const uint32_t xShift = k.indexBits + kFineBits, yShift = k.indexBits;
    auto lowX = [&](uint64_t w) { return ((w >> xShift) & kFineMask) <= kReachSixteenths; };
    auto highX = [&](uint64_t w) { return ((w >> xShift) & kFineMask) >= kFineMask - kReachSixteenths; };
    auto lowY = [&](uint64_t w) { return ((w >> yShift) & kFineMask) <= kReachSixteenths; };
    auto highY = [&](uint64_t w) { return ((w >> yShift) & kFineMask) >= kFineMask - kReachSixteenths; };

    // The columns of the row before and of this row: y, the run of places,
    // and where the list of its places near the high side on x or y starts
    // and ends. The lists of the two rows fill the two halves of the spare
    // words (a row has at most every point).
    struct Run {
        uint64_t y;
        uint32_t begin, end;
        uint32_t highBegin, highEnd;
    };
    const uint32_t columnBits = k.fBits - kFineBits;
    Run* rows = static_cast<Run*>(std::malloc(2 * rowRoom * sizeof(Run)));
    if (rows == nullptr) {
        std::free(block);
        return false;
    }
    uint32_t* highLists[2] = {reinterpret_cast<uint32_t*>(spare), reinterpret_cast<uint32_t*>(spare) + count};
    Run* before = rows;
    Run* current = rows + rowRoom;
    const uint32_t* beforeHigh = highLists[0];
    uint32_t* currentHigh = highLists[1];
    uint32_t beforeCount = 0, currentCount = 0, currentListed = 0;
    uint64_t row = ~uint64_t{0};
    uint32_t cursor = 0;  // in the row before, the first column not below y - 1
    for (uint32_t s = 0, e = 0; s < count; s = e) {
        const uint64_t column = k.Column(words[s]);
        e = s + 1;
        while (e < count && k.Column(words[e]) == column) ++e;
        const uint64_t cx = column >> columnBits, cy = column & k.columnMask;
        if (cx != row) {
            // A new row: this one's columns become the row before, if it is the one next to it.
            Run* t = before;
            before = current;
            current = t;
            beforeHigh = currentHigh;
            currentHigh = currentHigh == highLists[0] ? highLists[1] : highLists[0];
            beforeCount = cx == row + 1 ? currentCount : 0;
            currentCount = 0;
            currentListed = 0;
            cursor = 0;
            row = cx;
        }
        bool paired = true;
        for (uint32_t a = s; a + 1 < e && tests <= budget; ++a) {
            const uint64_t za = k.Z(words[a]);
            if (k.Z(words[a + 1]) > za + kReachSixteenths) continue;
            for (uint32_t b = a + 1; b < e && k.Z(words[b]) <= za + kReachSixteenths; ++b) {
                if (mayBeNear(words[a], words[b])) markPair(words[a], words[b]);
                ++tests;
            }
        }
        if (currentCount > 0 && current[currentCount - 1].y + 1 == cy) {
            const Run& p = current[currentCount - 1];
            paired = pairRuns(currentHigh + p.highBegin, p.highEnd - p.highBegin, highY, s, e, lowY);
        }
        while (cursor < beforeCount && before[cursor].y + 1 < cy) ++cursor;
        for (uint32_t c = cursor; c < beforeCount && before[c].y <= cy + 1; ++c) {
            const Run& p = before[c];
            const uint32_t* list = beforeHigh + p.highBegin;
            const uint32_t listed = p.highEnd - p.highBegin;
            if (p.y + 1 == cy) {
                paired &= pairRuns(list, listed, [&](uint64_t w) { return highX(w) && highY(w); }, s, e,
                                   [&](uint64_t w) { return lowX(w) && lowY(w); });
            } else if (p.y == cy) {
                paired &= pairRuns(list, listed, highX, s, e, lowX);
            } else {
                paired &= pairRuns(list, listed, [&](uint64_t w) { return highX(w) && lowY(w); }, s, e,
                                   [&](uint64_t w) { return lowX(w) && highY(w); });
            }
        }
        if (!paired || tests > budget) {
            std::free(rows);
            std::free(block);
            return false;
        }
        // This column's places near its high sides, for the column after it and the row after.
        const uint32_t highBegin = currentListed;
        for (uint32_t a = s; a < e; ++a) {
            currentHigh[currentListed] = a;
            currentListed += (highX(words[a]) || highY(words[a])) ? 1 : 0;
        }
        current[currentCount++] = {cy, s, e, highBegin, currentListed};
    }
    std::free(rows);
    std::free(block);
    marked = found;
    return true;
}

}  // namespace

bool MarkPointsThatMayMerge(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                            double epsilon, const Vector3& lo, const Vector3& hi, uint64_t* mayMerge,
                            uint32_t& marked) {
    // Every 32nd point first. On a dense surface most points have a
    // partner, the merge pass would gain nothing and the marks would only
    // cost: in the whole cloud each point has 32 times the partners it has
    // in the sample, so the share with none is about the sample's to the
    // 32nd power.
    if (count >= kSampleStep * kLeastSample && stride <= UINT32_MAX / kSampleStep) {
        const uint32_t sampled = count / kSampleStep;
        uint32_t sampleMarked = 0;
        if (!MarkNearPairs(points, stride * kSampleStep, sampled, recip, epsilon, lo, hi, mayMerge, sampleMarked)) {
            return false;
        }
        std::memset(mayMerge, 0, (static_cast<size_t>(sampled) + 63) / 64 * sizeof(uint64_t));
        double alone = 1.0 - static_cast<double>(sampleMarked) / sampled;
        for (int square = 0; square < 5; ++square) alone *= alone;  // to the 32nd
        if (1.0 - alone > (count >= kLargeCloud ? kMostMarkedShare : kMostMarkedShareSmall)) return false;
    }
    return MarkNearPairs(points, stride, count, recip, epsilon, lo, hi, mayMerge, marked);
}

}  // namespace hullsmith

#include "clean/MergeMarks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/LargePages.h"
#include "base/RadixCounts.h"
#include "base/Threads.h"
#include "clean/MergeHelpers.h"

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
// 9. Two points whose F differ by more than 9 on some axis are not near; all
// others count as possibly near.
//
// The sweep goes column by column, a column being the points whose F on x
// and on y agree above their low six bits (a square 64 sixteenths wide), in
// order of F on z: a partner lies in the same column or a neighbouring one.
constexpr uint64_t kReachSixteenths = 9;
constexpr uint32_t kFineBits = 6;  // of F within a column's square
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
constexpr uint32_t kLeastSample = 1024;  // points in a sample worth its estimate
// Beyond these shares of marked points the marks do not pay: while the
// table fits in the caches (fewer than kLargeCloud points) a search costs
// little, and only a cloud with few marked points gains, unless the
// marking is split over threads.
constexpr double kMostMarkedShare = 0.5;
constexpr double kMostMarkedShareSmall = 0.25;
constexpr size_t kRowRoomAlways = 4096;   // columns of a row the sweep always has room for
constexpr uint64_t kTestsPerPoint = 16;   // pair tests the sweep may make, per point
constexpr uint64_t kTestsAlways = 65536;  // and in any case
// The most slabs the marking is split into (one per job), and the largest
// share (1 / kMostContextShare) of points that may be copied into a second
// slab as context before the split stops paying.
constexpr int kMostSlabs = kMostJobs;
constexpr uint32_t kMostContextShare = 16;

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

// A point near its square's high side on x: within reach of the next row.
inline bool IsHighX(const Packing& k, uint64_t w) {
    return ((w >> (k.indexBits + kFineBits)) & kFineMask) >= kFineMask - kReachSixteenths;
}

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

// The columns of a row as the sweep keeps them: y, the run of places, and
// where the list of its places near the high side on x or y starts and ends.
struct Run {
    uint64_t y;
    uint32_t begin, end;
    uint32_t highBegin, highEnd;
};

// What the sweep needs besides the words: room for the lists of places of
// two rows (2 n), for two rows of columns (2 rowRoom), and the marks.
struct SweepRoom {
    uint32_t* lists;
    Run* rows;
    size_t rowRoom;
    uint64_t* marks;
};

// One sweep, column by column, over the n sorted words: rows of columns
// along y, the rows along x. Within a column a point can only have a
// partner after it along z when the next one lies within reach. A partner
// in another column lies in one of the eight around it, near the side or
// corner the two share; each pair of columns is searched once, from the
// later one: the column before it in its row (y - 1) and the three of the
// row before (x - 1; y - 1, y, y + 1), whose places the sweep keeps. Words
// of contextRow (the first row, when the work is split into slabs of rows;
// ~0 for none) hold only points near their square's high side on x: they
// are paired with the next row, and their own pairs are another slab's.
// Adds the points newly marked to found; false when the budget runs out.
bool SweepColumns(const Packing& k, const uint64_t* words, uint32_t n, const SweepRoom& room, uint64_t contextRow,
                  uint32_t& found) {
    uint64_t* const mayMerge = room.marks;
    // Points crowded together (many copies of one point) would make the
    // windows quadratic, where the merge pass itself is not: past a budget
    // of pair tests the marking gives up and the pass goes without.
    uint64_t tests = 0;
    const uint64_t budget = kTestsPerPoint * n + kTestsAlways;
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
    const uint32_t xShift = k.indexBits + kFineBits, yShift = k.indexBits;
    auto lowX = [&](uint64_t w) { return ((w >> xShift) & kFineMask) <= kReachSixteenths; };
    auto highX = [&](uint64_t w) { return IsHighX(k, w); };
    auto lowY = [&](uint64_t w) { return ((w >> yShift) & kFineMask) <= kReachSixteenths; };
    auto highY = [&](uint64_t w) { return ((w >> yShift) & kFineMask) >= kFineMask - kReachSixteenths; };

    // The lists of the two rows fill the two halves of the room (a row has
    // at most every point).
    const uint32_t columnBits = k.fBits - kFineBits;
    uint32_t* highLists[2] = {room.lists, room.lists + n};
    Run* before = room.rows;
    Run* current = room.rows + room.rowRoom;
    const uint32_t* beforeHigh = highLists[0];
    uint32_t* currentHigh = highLists[1];
    uint32_t beforeCount = 0, currentCount = 0, currentListed = 0;
    uint64_t row = ~uint64_t{0};
    uint32_t cursor = 0;  // in the row before, the first column not below y - 1
    for (uint32_t s = 0, e = 0; s < n; s = e) {
        const uint64_t column = k.Column(words[s]);
        e = s + 1;
        while (e < n && k.Column(words[e]) == column) ++e;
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
        if (cx != contextRow) {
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
                    paired &= pairRuns(
                        list, listed, [&](uint64_t w) { return highX(w) && highY(w); }, s, e,
                        [&](uint64_t w) { return lowX(w) && lowY(w); });
                } else if (p.y == cy) {
                    paired &= pairRuns(list, listed, highX, s, e, lowX);
                } else {
                    paired &= pairRuns(
                        list, listed, [&](uint64_t w) { return highX(w) && lowY(w); }, s, e,
                        [&](uint64_t w) { return lowX(w) && highY(w); });
                }
            }
            if (!paired || tests > budget) return false;
        }
        // This column's places near its high sides, for the column after it and the row after.
        const uint32_t highBegin = currentListed;
        for (uint32_t a = s; a < e; ++a) {
            currentHigh[currentListed] = a;
            currentListed += (highX(words[a]) || highY(words[a])) ? 1 : 0;
        }
        current[currentCount++] = {cy, s, e, highBegin, currentListed};
    }
    return true;
}

// Sorts the n words (spare as scratch, its room then the sweep's lists) and
// sweeps them into marks, with room for two rows of rowRoom columns. Adds
// the points newly marked to found; false without room or past the budget.
bool SortAndSweep(const Packing& k, uint64_t* words, uint64_t* spare, uint32_t n, size_t rowRoom, uint64_t* marks,
                  uint64_t contextRow, uint32_t& found) {
    Run* rows = static_cast<Run*>(std::malloc(2 * rowRoom * sizeof(Run)));
    bool done = rows != nullptr && SortWords(words, spare, n, k.zShift, 3 * k.fBits - 2 * kFineBits);
    if (done) {
        const SweepRoom room = {reinterpret_cast<uint32_t*>(spare), rows, rowRoom, marks};
        done = SweepColumns(k, words, n, room, contextRow, found);
    }
    std::free(rows);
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
    if (3 * k.fBits + k.indexBits > 64) return false;
    k.indexMask = (uint64_t{1} << k.indexBits) - 1;
    k.columnMask = (uint64_t{1} << (k.fBits - kFineBits)) - 1;
    k.zMask = (uint64_t{1} << k.fBits) - 1;
    k.zShift = k.indexBits + 2 * kFineBits;
    k.columnShift = k.zShift + k.fBits;
    return true;
}

// The words of points [begin, end).
void PackPoints(const Packing& k, const double* points, uint32_t stride, uint32_t begin, uint32_t end,
                const Vector3* recip, double inv, const Vector3& lo, uint64_t* words) {
    for (uint32_t i = begin; i < end; ++i) {
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        const uint64_t fx = static_cast<uint64_t>((q.x - lo.x) * inv * 16.0);
        const uint64_t fy = static_cast<uint64_t>((q.y - lo.y) * inv * 16.0);
        const uint64_t fz = static_cast<uint64_t>((q.z - lo.z) * inv * 16.0);
        words[i] = k.Word(fx, fy, fz, i);
    }
}

// The marking in slabs of rows, each slab sorted and swept on a thread of
// its own: the words of a slab are those of its rows and, as context, those
// of the row before it near their square's high side on x (the only ones a
// pair across the two rows can use). Every pair of columns is still searched
// once, by the slab of the later one, so the marks are the very marks of
// the single sweep. Each slab marks into a bitmap of its own, joined at the
// end. kSequential when the split does not pay (most points in a few rows).
enum class SlabResult { kMarked, kFailed, kSequential };

SlabResult MarkInSlabs(const Packing& k, double inv, const double* points, uint32_t stride, uint32_t count,
                       const Vector3* recip, const Vector3& lo, size_t rowRoom, int slabs, uint64_t* mayMerge,
                       uint32_t& marked) {
    const uint32_t columnBits = k.fBits - kFineBits;
    const size_t rows = static_cast<size_t>(k.columnMask) + 1;
    const uint64_t places = uint64_t{count} + count / kMostContextShare;  // per block
    const uint64_t bytes = places * 2 * sizeof(uint64_t);
    if (bytes != static_cast<size_t>(bytes)) return SlabResult::kSequential;  // beyond a 32-bit address space
    const size_t room = static_cast<size_t>(places);
    // Two blocks of words, and the counts of each job's points and context
    // points per row.
    uint64_t* block = static_cast<uint64_t*>(std::malloc(static_cast<size_t>(bytes)));
    uint32_t* perRow = static_cast<uint32_t*>(std::calloc(2 * rows * static_cast<size_t>(slabs), sizeof(uint32_t)));
    if (block == nullptr || perRow == nullptr) {
        std::free(block);
        std::free(perRow);
        return SlabResult::kFailed;
    }
    AdviseLargePages(block, static_cast<size_t>(bytes));
    uint64_t* packed = block;
    uint64_t* sorted = block + room;
    auto rowOf = [&](uint64_t w) { return static_cast<size_t>(k.Column(w) >> columnBits); };
    auto jobBegin = [&](int j) {
        return static_cast<uint32_t>(uint64_t{count} * static_cast<uint32_t>(j) / static_cast<uint32_t>(slabs));
    };

    // The words, and per job and row how many points and how many near the high side on x.
    auto pack = [&](int j) {
        const uint32_t b = jobBegin(j), e = jobBegin(j + 1);
        PackPoints(k, points, stride, b, e, recip, inv, lo, packed);
        uint32_t* all = perRow + 2 * rows * static_cast<size_t>(j);
        uint32_t* high = all + rows;
        for (uint32_t i = b; i < e; ++i) {
            const size_t r = rowOf(packed[i]);
            all[r] += 1;
            high[r] += IsHighX(k, packed[i]) ? 1 : 0;
        }
    };
    RunJobs(slabs, pack);

    // Slab t holds rows [first[t], first[t + 1]), about count / slabs points.
    size_t first[kMostSlabs + 1];
    first[0] = 0;
    int made = 1;
    uint64_t sum = 0;
    for (size_t r = 0; r < rows && made < slabs; ++r) {
        for (int j = 0; j < slabs; ++j) sum += perRow[2 * rows * static_cast<size_t>(j) + r];
        if (sum * static_cast<uint64_t>(slabs) >= uint64_t{count} * static_cast<uint64_t>(made)) first[made++] = r + 1;
    }
    while (made > 1 && first[made - 1] >= rows) --made;
    first[made] = rows;
    if (made < 2) {
        std::free(block);
        std::free(perRow);
        return SlabResult::kSequential;
    }
    // Where each job writes its points of each slab: slab by slab, job by job.
    uint32_t at[kMostSlabs][kMostSlabs];
    uint32_t slabBegin[kMostSlabs + 1];
    uint64_t place = 0;
    for (int t = 0; t < made; ++t) {
        slabBegin[t] = static_cast<uint32_t>(place);
        for (int j = 0; j < slabs; ++j) {
            const uint32_t* all = perRow + 2 * rows * static_cast<size_t>(j);
            at[j][t] = static_cast<uint32_t>(place);
            for (size_t r = first[t]; r < first[t + 1]; ++r) place += all[r];
            if (t > 0) place += all[rows + first[t] - 1];
        }
    }
    slabBegin[made] = static_cast<uint32_t>(place);
    std::free(perRow);
    if (place > room) {
        std::free(block);
        return SlabResult::kSequential;
    }
    uint8_t* slabOfRow = static_cast<uint8_t*>(std::malloc(rows));
    if (slabOfRow == nullptr) {
        std::free(block);
        return SlabResult::kFailed;
    }
    for (int t = 0; t < made; ++t) {
        for (size_t r = first[t]; r < first[t + 1]; ++r) slabOfRow[r] = static_cast<uint8_t>(t);
    }
    auto scatter = [&](int j) {
        // A copy of its own: the jobs' places share a cache line.
        uint32_t to[kMostSlabs];
        for (int t = 0; t < made; ++t) to[t] = at[j][t];
        for (uint32_t i = jobBegin(j), e = jobBegin(j + 1); i < e; ++i) {
            const uint64_t w = packed[i];
            const size_t r = rowOf(w);
            const int t = slabOfRow[r];
            sorted[to[t]++] = w;
            // The last row of a slab is the next one's context.
            if (t + 1 < made && r + 1 == first[t + 1] && IsHighX(k, w)) sorted[to[t + 1]++] = w;
        }
    };
    RunJobs(slabs, scatter);
    std::free(slabOfRow);

    // Each slab: its sort (the packed words' places as scratch) and its sweep.
    uint64_t* own[kMostSlabs] = {};
    bool done[kMostSlabs] = {};
    const size_t markWords = (static_cast<size_t>(count) + 63) / 64;
    auto sweep = [&](int t) {
        const uint32_t b = slabBegin[t], n = slabBegin[t + 1] - b;
        uint64_t* words = sorted + b;
        uint64_t* spare = packed + b;
        uint64_t* marks = t == 0 ? mayMerge : static_cast<uint64_t*>(std::calloc(markWords, sizeof(uint64_t)));
        own[t] = t == 0 ? nullptr : marks;
        const uint64_t contextRow = t > 0 ? first[t] - 1 : ~uint64_t{0};
        uint32_t found = 0;  // counted on the job's own stack, not beside the others'
        done[t] = marks != nullptr && (n == 0 || SortAndSweep(k, words, spare, n, rowRoom, marks, contextRow, found));
    };
    RunJobs(made, sweep);
    std::free(block);

    bool all = true;
    for (int t = 0; t < made; ++t) all = all && done[t];
    if (all) {
        // A point marked in two slabs (as context and in its own) counts once.
        for (int t = 1; t < made; ++t) {
            for (size_t w = 0; w < markWords; ++w) mayMerge[w] |= own[t][w];
        }
        marked = 0;
        for (size_t w = 0; w < markWords; ++w) marked += PopCount(mayMerge[w]);
    }
    for (int t = 1; t < made; ++t) std::free(own[t]);
    return all ? SlabResult::kMarked : SlabResult::kFailed;
}

// How many slabs of rows the marking of count points is split into.
int SlabsFor(uint32_t count) {
    // The slabs' places, context included, are counted in 32 bits.
    if (count > UINT32_MAX - UINT32_MAX / kMostContextShare) return 1;
    return JobsFor(count);
}

// MarkPointsThatMayMerge on the points as given, whatever their share.
bool MarkNearPairs(const double* points, uint32_t stride, uint32_t count, const Vector3* recip, double epsilon,
                   const Vector3& lo, const Vector3& hi, uint64_t* mayMerge, uint32_t& marked) {
    if (count < 2) return false;
    Packing k;
    double inv = 0.0;
    if (!MakePacking(count, epsilon, lo, hi, k, inv)) return false;

    // Room for two rows of columns: no more than a 128th of the points (or
    // a few thousand), so that very many columns (a tiny epsilon) do not
    // raise the peak.
    const size_t columnsPerRow = static_cast<size_t>(k.columnMask) + 1;
    const size_t rowRoom = columnsPerRow < count ? columnsPerRow : count;
    if (rowRoom > kRowRoomAlways && rowRoom > count / 128) return false;
    const uint64_t need = uint64_t{count} * 2 * sizeof(uint64_t);
    if (need != static_cast<size_t>(need)) return false;  // beyond a 32-bit address space

    const int slabs = SlabsFor(count);
    if (slabs > 1) {
        const SlabResult r = MarkInSlabs(k, inv, points, stride, count, recip, lo, rowRoom, slabs, mayMerge, marked);
        if (r != SlabResult::kSequential) return r == SlabResult::kMarked;
    }

    // The words and their sorted copy.
    const size_t bytes = static_cast<size_t>(need);
    uint64_t* block = static_cast<uint64_t*>(std::malloc(bytes));
    if (block == nullptr) return false;
    AdviseLargePages(block, bytes);
    PackPoints(k, points, stride, 0, count, recip, inv, lo, block);
    uint32_t found = 0;
    const bool done = SortAndSweep(k, block, block + count, count, rowRoom, mayMerge, ~uint64_t{0}, found);
    std::free(block);
    if (done) marked = found;
    return done;
}

}  // namespace

bool MarkPointsThatMayMerge(const double* points, uint32_t stride, uint32_t count, const Vector3* recip, double epsilon,
                            const Vector3& lo, const Vector3& hi, uint64_t* mayMerge, uint32_t& marked) {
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
        const bool cheap = count >= kLargeCloud || SlabsFor(count) > 1;
        if (1.0 - alone > (cheap ? kMostMarkedShare : kMostMarkedShareSmall)) return false;
    }
    return MarkNearPairs(points, stride, count, recip, epsilon, lo, hi, mayMerge, marked);
}

}  // namespace hullsmith

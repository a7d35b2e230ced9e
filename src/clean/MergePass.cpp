#include "clean/MergePass.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Counters.h"
#include "base/FastPaths.h"
#include "clean/MergeHelpers.h"
#include "clean/NearPairs.h"
#include "clean/PackedMergeGrid.h"

namespace hullsmith {

namespace {
// The packed grid and the near pairs number cells of a few epsilons from the
// bounding box's low corner, 2^21 of them at most on an axis, and need an
// epsilon far from the subnormals (so that 1 / epsilon is finite); the
// hashed grid of cells takes every other finite epsilon (see MergeWithGrid).
constexpr double kSmallestEpsilon = 1e-290;
constexpr double kLargestMagnitude = 1e300;  // no overflow in a difference of two coordinates
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

struct Cell {
    int64_t x, y, z;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Kept points bucketed by the grid cell of their current position. Each
// table slot holds the first kept point of one cell (its key is that point's
// cell, recomputed on demand) and the points of a cell are chained by next.
class MergeGrid {
public:
    MergeGrid(const Vector3& base, double cellSize, size_t slots, uint32_t* heads, uint32_t* next, const Vector3* kept)
        : base_(base), inv_(1.0 / cellSize), mask_(slots - 1), heads_(heads), next_(next), kept_(kept) {
        for (size_t i = 0; i < slots; ++i) heads_[i] = kEmpty;
    }

    // Position in cell units from the base, per axis.
    Vector3 PositionOf(const Vector3& p) const {
        return {(p.x - base_.x) * inv_, (p.y - base_.y) * inv_, (p.z - base_.z) * inv_};
    }
    Cell CellOf(const Vector3& p) const {
        const Vector3 u = PositionOf(p);
        return {Floor(u.x), Floor(u.y), Floor(u.z)};
    }
    // The cells within reach (in cell units) of position u.
    void Range(const Vector3& u, double reach, Cell& from, Cell& to) const {
        from = {Floor(u.x - reach), Floor(u.y - reach), Floor(u.z - reach)};
        to = {Floor(u.x + reach), Floor(u.y + reach), Floor(u.z + reach)};
    }

    // Hints that a cell will be looked up soon: first its table slot, later
    // (once the slot is likely cached) the first point of the cell.
    void PrefetchSlot(const Cell& c) const { Prefetch(&heads_[Hash(c) & mask_]); }
    void PrefetchHead(const Cell& c) const {
        const uint32_t head = heads_[Hash(c) & mask_];
        if (head != kEmpty) Prefetch(&kept_[head]);
    }

    // The slot of the cell, or the empty slot where it would go.
    size_t Find(const Cell& c) const {
        size_t slot = Hash(c) & mask_;
        while (heads_[slot] != kEmpty && !(CellOf(kept_[heads_[slot]]) == c)) slot = (slot + 1) & mask_;
        return slot;
    }

    uint32_t Head(size_t slot) const { return heads_[slot]; }
    uint32_t Next(uint32_t k) const { return next_[k]; }

    void Insert(uint32_t k, const Cell& c) {
        const size_t slot = Find(c);
        next_[k] = heads_[slot];
        heads_[slot] = k;
    }

    // Unlinks k from the cell c of its current position.
    void Remove(uint32_t k, const Cell& c) {
        const size_t slot = Find(c);
        if (heads_[slot] == k) {
            heads_[slot] = next_[k];
            if (heads_[slot] == kEmpty) Vacate(slot);
            return;
        }
        uint32_t at = heads_[slot];
        while (next_[at] != k) at = next_[at];
        next_[at] = next_[k];
    }

private:
    // floor for the small magnitudes the cell arithmetic produces (|x| < 2^62).
    static int64_t Floor(double x) {
        const int64_t t = static_cast<int64_t>(x);
        return static_cast<double>(t) > x ? t - 1 : t;
    }

    static size_t Hash(const Cell& c) {
        uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<size_t>(h);
    }

    // Linear-probing deletion: pull later entries of the probe run back.
    void Vacate(size_t i) {
        for (;;) {
            heads_[i] = kEmpty;
            size_t j = i;
            for (;;) {
                j = (j + 1) & mask_;
                if (heads_[j] == kEmpty) return;
                const size_t home = Hash(CellOf(kept_[heads_[j]])) & mask_;
                const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
                if (!stays) break;
            }
            heads_[i] = heads_[j];
            i = j;
        }
    }

    Vector3 base_;
    double inv_;
    size_t mask_;
    uint32_t* heads_;
    uint32_t* next_;
    const Vector3* kept_;
};

// Epsilon +inf: every pair of points whose differences are finite is near,
// so with all coordinates well inside the double range each point meets the
// first kept one and stays near every later one: each newcomer farther from
// the centre takes its place.
uint32_t MergeIntoFirst(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                        const Vector3& centre, Vector3* out) {
    out[0] = ReadMergePoint(points, stride, 0, recip);
    for (uint32_t i = 1; i < count; ++i) {
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        if (SquaredDistanceZYX(out[0], centre) < SquaredDistanceZYX(q, centre)) out[0] = q;
    }
    return 1;
}

uint32_t MergeWithGrid(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                       const Vector3& centre, double epsilon, const Vector3& lo, const Vector3& hi, Vector3* out,
                       bool& done) {
    done = false;
    const Vector3 range = hi - lo;
    // Cells of four epsilons: a query box covers 1.5 cells per axis on
    // average, and a cell holds few points even on a dense surface or in a
    // dense core (eight epsilons doubled the time on a million gaussian points).
    // For an epsilon below 2^-42 of the cloud's width (or near the
    // subnormals) the cells are wider, 2^-40 of the width (or 1e-290): few
    // points are that close unless they merge anyway.
    //
    // Why a query searches no fewer cells than it must: a point p sits at
    // u = (p - lo) * inv per axis, computed with one rounding for the
    // difference (exact when it is subnormal) and one for the product (half
    // a subnormal step at most), so within 2^-52 u + 2^-1075 of the exact
    // value; u is at most 2^40 (plus rounding), so within 2^-12 + 2^-1075.
    // A kept point k near the query q has |k - q| < epsilon exactly (rounding
    // is monotone and epsilon is a double), so exact positions within
    // epsilon * inv <= 1/4 (1 + 2^-52), and computed ones within 1/4 + 2^-11.
    // The range from floor(u - reach) to floor(u + reach), with reach =
    // 1/4 + 2^-10 and u +- reach rounded by 2^-12 at most, holds every such k.
    constexpr double kCellRatio = 1099511627776.0;  // 2^40
    constexpr double kSmallestCell = 1e-290;
    const double widest = std::fmax(range.x, std::fmax(range.y, range.z));
    // (Beyond 1e300 the points, at most 2e300 apart, all share cell 0, which every query searches.)
    double cell = 4.0 * (epsilon <= kLargestMagnitude ? epsilon : kLargestMagnitude);
    cell = std::fmax(cell, std::fmax(widest / kCellRatio, kSmallestCell));
    if (!(widest / cell <= kCellRatio * (1.0 + 1e-15))) return 0;
    constexpr double kReach = 0.25 + 0.0009765625;  // 1/4 + 2^-10, in cell units

    // Twice as many slots as points at least (a power of two).
    if (static_cast<size_t>(count) > static_cast<size_t>(-1) / 16) return 0;
    size_t slots = 16;
    while (slots < 2 * static_cast<size_t>(count)) slots *= 2;
    uint32_t* heads = static_cast<uint32_t*>(std::malloc(slots * sizeof(uint32_t)));
    uint32_t* next = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(uint32_t)));
    StandInBoxes boxes(count, out);
    if (heads == nullptr || next == nullptr || !boxes.Ready()) {
        std::free(heads);
        std::free(next);
        return 0;
    }
    MergeGrid grid(lo, cell, slots, heads, next, out);

    uint32_t kept = 0;
    // The input order is often random in space: overlap the cache misses of
    // the coming lookups.
    constexpr uint32_t kLookahead = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (i + 2 * kLookahead < count)
            grid.PrefetchSlot(grid.CellOf(ReadMergePoint(points, stride, i + 2 * kLookahead, recip)));
        if (i + kLookahead < count)
            grid.PrefetchHead(grid.CellOf(ReadMergePoint(points, stride, i + kLookahead, recip)));
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        Cell from, to;
        grid.Range(grid.PositionOf(q), kReach, from, to);
        uint32_t first = kEmpty;
        for (int64_t x = from.x; x <= to.x; ++x) {
            for (int64_t y = from.y; y <= to.y; ++y) {
                for (int64_t z = from.z; z <= to.z; ++z) {
                    for (uint32_t k = grid.Head(grid.Find(Cell{x, y, z})); k != kEmpty; k = grid.Next(k)) {
                        HULLSMITH_COUNT(kMergeTests, k < first ? 1 : 0);
                        if (k < first && IsNear(out[k], q, epsilon)) first = k;
                    }
                }
            }
        }
        if (first == kEmpty) {
            out[kept] = q;
            grid.Insert(kept, grid.CellOf(q));
            ++kept;
        } else if (boxes.Meet(first, out[first], q, epsilon,
                              SquaredDistanceZYX(out[first], centre) < SquaredDistanceZYX(q, centre))) {
            const Cell was = grid.CellOf(out[first]);
            const Cell now = grid.CellOf(q);
            if (was == now) {
                out[first] = q;
            } else {
                grid.Remove(first, was);
                out[first] = q;
                grid.Insert(first, now);
            }
        }
    }
    std::free(heads);
    std::free(next);
    done = true;
    return kept;
}
}  // namespace

uint32_t MergeNearPointsLinear(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                               const Vector3& centre, double epsilon, Vector3* out) {
    StandInBoxes boxes(count, out);
    // Allocations are assumed to succeed; stop rather than write through null.
    if (!boxes.Ready()) std::abort();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3 q = ReadMergePoint(points, stride, i, recip);
        uint32_t k = 0;
        while (k < kept && !IsNear(out[k], q, epsilon)) ++k;
        if (k < kept) {
            const bool farther = SquaredDistanceZYX(out[k], centre) < SquaredDistanceZYX(q, centre);
            if (boxes.Meet(k, out[k], q, epsilon, farther)) out[k] = q;
        } else {
            out[kept++] = q;
        }
    }
    return kept;
}

uint32_t MergeNearPoints(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                         const Vector3& centre, double epsilon, Vector3* out, const MergeBounds* known) {
    HULLSMITH_PHASE(kCleanUp);
    if (CurrentFastPaths().reference || count == 0)
        return MergeNearPointsLinear(points, stride, count, recip, centre, epsilon, out);

    // No difference is below an epsilon that is not positive (or not a number): nothing merges.
    if (!(epsilon > 0.0)) {
        for (uint32_t i = 0; i < count; ++i) out[i] = ReadMergePoint(points, stride, i, recip);
        return count;
    }

    // The grid needs finite points well inside the double range. x - x is
    // 0 for a finite x and NaN otherwise, so the sum tells whether all are.
    MergeBounds bounds;
    if (known != nullptr) {
        bounds = *known;
    } else {
        bounds.lo = ReadMergePoint(points, stride, 0, recip);
        bounds.hi = bounds.lo;
        double nonFinite = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            const Vector3 q = ReadMergePoint(points, stride, i, recip);
            nonFinite += (q.x - q.x) + (q.y - q.y) + (q.z - q.z);
            GrowBounds(bounds.lo, bounds.hi, q);
        }
        bounds.finite = nonFinite == 0.0;
    }
    const bool finite = bounds.finite;
    const Vector3& lo = bounds.lo;
    const Vector3& hi = bounds.hi;
    const double largest =
        std::fmax(std::fmax(std::fmax(std::fabs(lo.x), std::fabs(hi.x)), std::fmax(std::fabs(lo.y), std::fabs(hi.y))),
                  std::fmax(std::fabs(lo.z), std::fabs(hi.z)));
    if (finite && largest <= kLargestMagnitude) {
        if (std::isinf(epsilon)) return MergeIntoFirst(points, stride, count, recip, centre, out);
        if (epsilon >= kSmallestEpsilon && epsilon <= kLargestMagnitude) {
            uint32_t packed = 0;
            // A large cloud: its near pairs first, the merge from them.
            if (count >= CurrentFastPaths().pairsFrom &&
                MergeFromNearPairs(points, stride, count, recip, centre, epsilon, lo, hi, out, packed)) {
                return packed;
            }
            if (MergeWithPackedGrid(points, stride, count, recip, centre, epsilon, lo, hi, out, packed)) return packed;
        }
        bool done = false;
        const uint32_t kept = MergeWithGrid(points, stride, count, recip, centre, epsilon, lo, hi, out, done);
        if (done) return kept;
    }
    return MergeNearPointsLinear(points, stride, count, recip, centre, epsilon, out);
}

}  // namespace hullsmith

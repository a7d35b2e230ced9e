#include "hull/PackedMergeGrid.h"

#include <cstdlib>

#include "hull/MergeHelpers.h"

namespace hullsmith {

namespace {
// Why a query searches no fewer cells than it must.
//
// The cells are four epsilons wide and numbered from the low corner lo of
// the points' bounding box. On each axis a point p sits at u = (p - lo) * inv
// in cell units, computed in doubles with inv = 1 / (4 epsilon) (4 epsilon is
// exact); its cell is trunc(u), the floor, since u >= 0.
//
// A kept point k near a query q has |k - q| < epsilon exactly: rounding is
// monotone and epsilon is a double, so a rounded difference below epsilon
// comes from an exact one below it. Their exact positions therefore differ by
// less than 1/4. Each computed u carries three roundings (the subtraction, the
// product and inv itself), together under 2^-51 u < 2^-30 since u < 2^21 here
// (and with epsilon of at least 1e-290 the subnormal range adds nothing of
// weight), so the computed positions differ by less than 1/4 + 2^-29.
// The search covers the cells trunc(u - kReach) ... trunc(u + kReach) with
// kReach = 1/4 + 2^-10, each bound rounded once more by at most 2^-32: it
// holds every near kept point. Both bounds lie within one cell of trunc(u),
// and not on both sides at once, so a query searches its own cell and on
// each axis at most one neighbour: one, two, four or eight cells.
//
// A neighbour beyond the last cell holds no kept point; its key may alias
// another cell, which only adds candidates, and every candidate is tested with
// the exact comparison of the linear search, which also keeps the smallest
// kept number among them. So the kept points come out the same.
constexpr double kReach = 0.25 + 0.0009765625;  // 1/4 + 2^-10, in cell units

constexpr uint64_t kFree = ~0ull;      // an empty slot; no entry has its top bit set
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kSpare = 256;         // slots past the last home for probe runs to spill into
constexpr size_t kWindow = 4;          // slots compared at once
constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;

// Which of the eight combinations of own and neighbour cell (bit 0 the z
// neighbour, bit 1 y, bit 2 x) are distinct cells, for the set of axes that
// have a neighbour (same bits).
constexpr uint8_t kDistinctCombinations[8] = {0x01, 0x03, 0x05, 0x0F, 0x11, 0x33, 0x55, 0xFF};

// The grid: cell keys (x << 2 bits) | (y << bits) | z, a filter of one bit per
// "spot" that tells cells that may hold kept points, and an open-addressing
// table with linear probing and one slot per kept point, (key << indexBits) |
// number, so that a probe compares keys without touching the points. A cell
// with several kept points has several slots, all in the probe run from the
// cell's home slot. The hash is linear in the key (key times an odd factor,
// modulo 2^64), so a neighbour's hash is one addition away; its high bits pick
// the spot, and the spot scaled to the table the home slot. Runs do not wrap around:
// the table ends in spare slots and then free sentinels, and an insertion that
// would reach the sentinels fails. Filter bits are never cleared: a cell that
// a replacement empties merely costs a look.
class PackedGrid {
public:
    Vector3 base;
    double inv = 0.0;
    uint32_t bits = 0;
    uint32_t indexBits = 0;
    uint64_t* slots = nullptr;
    uint64_t* filter = nullptr;
    size_t homes = 0;
    uint32_t spotBits = 0;  // the filter has 2^spotBits bits

    uint32_t Cell(double p, int axis) const { return static_cast<uint32_t>(static_cast<int32_t>(Position(p, axis))); }
    double Position(double p, int axis) const { return (p - (&base.x)[axis]) * inv; }
    uint64_t Key(uint64_t x, uint64_t y, uint64_t z) const { return (x << (2 * bits)) | (y << bits) | z; }
    uint64_t KeyOf(const Vector3& p) const { return Key(Cell(p.x, 0), Cell(p.y, 1), Cell(p.z, 2)); }

    static uint64_t Hash(uint64_t key) { return key * kHashFactor; }
    uint64_t Spot(uint64_t hash) const { return hash >> (64 - spotBits); }
    size_t HomeOfSpot(uint64_t spot) const { return static_cast<size_t>((spot * homes) >> spotBits); }
    size_t Home(uint64_t key) const { return HomeOfSpot(Spot(Hash(key))); }

    bool Marked(uint64_t spot) const { return ((filter[spot >> 6] >> (spot & 63)) & 1u) != 0; }
    void Mark(uint64_t spot) { filter[spot >> 6] |= 1ull << (spot & 63); }
    void PrefetchSpot(uint64_t spot) const { __builtin_prefetch(&filter[spot >> 6]); }
    void PrefetchHome(size_t home) const { __builtin_prefetch(&slots[home]); }

    // Calls visit(k) for every kept point k with the key, kWindow slots at a
    // time: slots of the key never lie beyond the first free one after its
    // home, so a window is searched whole and the scan ends with the first
    // window that has a free slot (the sentinels end every run).
    template <class Visit>
    void ForEachIn(size_t home, uint64_t key, Visit&& visit) const {
        const uint64_t lowest = key << indexBits;
        const uint64_t span = 1ull << indexBits;
        for (size_t s = home;; s += kWindow) {
            const uint64_t* w = slots + s;
            const unsigned match = static_cast<unsigned>(w[0] - lowest < span) |
                                   (static_cast<unsigned>(w[1] - lowest < span) << 1) |
                                   (static_cast<unsigned>(w[2] - lowest < span) << 2) |
                                   (static_cast<unsigned>(w[3] - lowest < span) << 3);
            if (match != 0) {
                for (unsigned j = 0; j < kWindow; ++j) {
                    if ((match >> j) & 1u) visit(static_cast<uint32_t>(w[j] - lowest));
                }
            }
            if ((w[0] == kFree) | (w[1] == kFree) | (w[2] == kFree) | (w[3] == kFree)) return;
        }
    }

    bool Insert(uint64_t spot, uint64_t key, uint32_t k) {
        Mark(spot);
        size_t s = HomeOfSpot(spot);
        while (slots[s] != kFree) ++s;
        if (s >= homes + kSpare) return false;
        slots[s] = (key << indexBits) | k;
        return true;
    }

    // Takes kept point k out of its cell. Later entries of the run whose home
    // is at or before the gap move back into it (deletion without tombstones).
    void Remove(uint64_t key, uint32_t k) {
        const uint64_t entry = (key << indexBits) | k;
        size_t gap = Home(key);
        while (slots[gap] != entry) ++gap;
        for (size_t j = gap + 1; slots[j] != kFree; ++j) {
            if (Home(slots[j] >> indexBits) <= gap) {
                slots[gap] = slots[j];
                gap = j;
            }
        }
        slots[gap] = kFree;
    }
};

uint32_t BitWidth(uint64_t v) {
    uint32_t width = 0;
    for (; v != 0; v >>= 1) ++width;
    return width;
}

// One input point on its way through the merge, prepared some points ahead:
// its own cell's key, the key steps to its neighbour cells, and the filter
// spots of all eight combinations (repeats where an axis has no neighbour).
struct PendingQuery {
    Vector3 q;
    uint64_t key;
    uint64_t step[3];  // key steps to the neighbour on x, y, z (0 for none; modulo 2^64)
    uint64_t spots[8];
    unsigned axes;     // bit 0 z, bit 1 y, bit 2 x: the axes with a neighbour
};

void Prepare(const PackedGrid& grid, const Vector3& q, PendingQuery& pending) {
    pending.q = q;
    const double c[3] = {q.x, q.y, q.z};
    uint64_t own[3];
    int32_t side[3];
    for (int a = 0; a < 3; ++a) {
        const double u = grid.Position(c[a], a);
        const int32_t cell = static_cast<int32_t>(u);
        own[a] = static_cast<uint32_t>(cell);
        side[a] = static_cast<int32_t>(u - kReach) + static_cast<int32_t>(u + kReach) - 2 * cell;  // -1, 0 or 1
    }
    pending.key = grid.Key(own[0], own[1], own[2]);
    pending.step[0] = static_cast<uint64_t>(static_cast<int64_t>(side[0])) << (2 * grid.bits);
    pending.step[1] = static_cast<uint64_t>(static_cast<int64_t>(side[1])) << grid.bits;
    pending.step[2] = static_cast<uint64_t>(static_cast<int64_t>(side[2]));
    pending.axes = (static_cast<unsigned>(side[0] != 0) << 2) | (static_cast<unsigned>(side[1] != 0) << 1) |
                   static_cast<unsigned>(side[2] != 0);
    // The hash is linear: the neighbours' hashes are sums.
    const uint64_t h = PackedGrid::Hash(pending.key);
    const uint64_t hz = PackedGrid::Hash(pending.step[2]);
    const uint64_t hy = PackedGrid::Hash(pending.step[1]);
    const uint64_t hx = PackedGrid::Hash(pending.step[0]);
    const uint64_t hashes[8] = {h,      h + hz,      h + hy,      h + hy + hz,
                                h + hx, h + hx + hz, h + hx + hy, h + hx + hy + hz};
    for (int j = 0; j < 8; ++j) {
        pending.spots[j] = grid.Spot(hashes[j]);
        grid.PrefetchSpot(pending.spots[j]);
    }
    grid.PrefetchHome(grid.HomeOfSpot(pending.spots[0]));
}
}  // namespace

bool MergeWithPackedGrid(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                         const Vector3& centre, double epsilon, const Vector3& lo, const Vector3& hi, Vector3* out,
                         uint32_t& keptCount) {
    if (count < 2) return false;
    PackedGrid grid;
    grid.base = lo;
    grid.inv = 1.0 / (4.0 * epsilon);
    const double widest = std::fmax(grid.Position(hi.x, 0), std::fmax(grid.Position(hi.y, 1), grid.Position(hi.z, 2)));
    if (!(widest < 2097152.0)) return false;  // 2^21 cells on an axis
    grid.bits = BitWidth(static_cast<uint64_t>(widest));
    if (grid.bits == 0) grid.bits = 1;
    grid.indexBits = BitWidth(count - 1);
    if (3 * grid.bits + grid.indexBits > 63) return false;

    // Every kept point has one slot, so at most two thirds of the homes are
    // taken, and one filter bit, so at most one in sixteen is set.
    grid.homes = static_cast<size_t>(count) + count / 2;
    grid.spotBits = 10;
    while ((1ull << grid.spotBits) < 16ull * count) ++grid.spotBits;
    if (grid.spotBits > 32) return false;
    const size_t slotCount = grid.homes + kSpare + kWindow;
    const size_t filterWords = static_cast<size_t>((1ull << grid.spotBits) / 64);
    if (slotCount > static_cast<size_t>(-1) / sizeof(uint64_t) - filterWords) return false;
    uint64_t* block = static_cast<uint64_t*>(std::malloc((slotCount + filterWords) * sizeof(uint64_t)));
    if (block == nullptr) return false;
    grid.slots = block;
    grid.filter = block + slotCount;
    for (size_t i = 0; i < slotCount; ++i) grid.slots[i] = kFree;
    for (size_t i = 0; i < filterWords; ++i) grid.filter[i] = 0;

    // The input order is often random in space: the filter words and home
    // slots of the coming queries are fetched while this one runs.
    constexpr uint32_t kLookahead = 16;
    PendingQuery ring[kLookahead];
    for (uint32_t i = 0; i < kLookahead && i < count; ++i) Prepare(grid, ReadMergePoint(points, stride, i, recip), ring[i]);

    uint32_t kept = 0;
    bool fits = true;
    for (uint32_t i = 0; i < count && fits; ++i) {
        PendingQuery& pending = ring[i % kLookahead];
        const Vector3 q = pending.q;
        unsigned marked = 0;
        for (unsigned j = 0; j < 8; ++j) marked |= static_cast<unsigned>(grid.Marked(pending.spots[j])) << j;
        marked &= kDistinctCombinations[pending.axes];

        uint32_t first = kNone;
        while (marked != 0) {
            const unsigned j = static_cast<unsigned>(__builtin_ctz(marked));
            marked &= marked - 1;
            const uint64_t key = pending.key + ((j & 1u) ? pending.step[2] : 0) + ((j & 2u) ? pending.step[1] : 0) +
                                 ((j & 4u) ? pending.step[0] : 0);
            grid.ForEachIn(grid.HomeOfSpot(pending.spots[j]), key, [&](uint32_t k) {
                if (k < first && IsNear(out[k], q, epsilon)) first = k;
            });
        }

        if (first == kNone) {
            out[kept] = q;
            fits = grid.Insert(pending.spots[0], pending.key, kept);
            ++kept;
        } else if (SquaredDistanceZYX(out[first], centre) < SquaredDistanceZYX(q, centre)) {
            const uint64_t was = grid.KeyOf(out[first]);
            out[first] = q;
            if (was != pending.key) {
                grid.Remove(was, first);
                fits = grid.Insert(pending.spots[0], pending.key, first);
            }
        }
        if (i + kLookahead < count) Prepare(grid, ReadMergePoint(points, stride, i + kLookahead, recip), pending);
    }
    std::free(block);
    keptCount = kept;
    return fits;
}

}  // namespace hullsmith

#include "clean/PackedMergeGrid.h"

#include <climits>
#include <cstdlib>

#include "base/Counters.h"
#include "base/LargePages.h"
#include "clean/MergeHelpers.h"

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

constexpr uint64_t kFree = ~0ull;  // an empty slot; no entry has its top bit set
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kSpare = 256;  // slots past the last home for probe runs to spill into
constexpr size_t kWindow = 4;   // slots compared at once
constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;
constexpr uint32_t kLeastBits = 6;  // per axis, so that a column block is a key with its low 6 bits cleared
constexpr size_t kLargeTableHomes = size_t{1} << 20;  // 8 MiB of slots: beyond the caches
constexpr int32_t kBusyNeighbours = 64;               // a quarter of the queries, in 1/256

// Which of the four combinations of own and neighbour column (bit 0 the y
// neighbour, bit 1 x) are distinct, for the axes that have a neighbour (same bits).
constexpr uint8_t kDistinctColumns[4] = {0x1, 0x3, 0x5, 0xF};

// The grid: cell keys (x << 2 bits) | (y << bits) | z; a filter that tells
// which cells may hold kept points; and an open-addressing table with linear
// probing and one slot per kept point, (key << lowBits) | (tag << indexBits) |
// number, so that a probe compares keys without touching the points. A cell
// with several kept points has several slots, all in the probe run from the
// cell's home slot.
//
// The tag holds the kept point's position in its cell, tagBits per axis (as
// many as the word leaves, at most 6): floor(fraction * 2^tagBits), which lies
// within 1 of 2^tagBits times the position. A near kept point's position
// differs from the query's by less than 1/4 + 2^-29 (see above), so their
// tags, taken with their cells, differ by at most 2^tagBits / 4 + 1 on every
// axis: a kept point whose tag differs by more is not near, and its point is
// not read. A replacement within the cell rewrites the tag in place.
//
// The filter has one 64-bit word per block of 64 cells along z (a column
// block: the key with its low six bits cleared) and in it bit z & 63 for the
// cell; blocks share words by hash, which only makes the filter say "maybe"
// more often. So one word covers a query's own cell and its z neighbour but
// for one query in 64 or so, and a query reads four words, its own column's and
// those of its x, y and xy neighbours. Filter bits are never cleared: a cell
// that a replacement empties merely costs a look.
//
// The hash is linear in the key (key times an odd factor, modulo 2^64), so a
// neighbour's hash is one addition away; its high half scaled to a size picks
// the word or the home slot. Runs do not wrap around: the table ends in spare
// slots and then free sentinels, and an insertion that would reach the
// sentinels fails.
class PackedGrid {
public:
    Vector3 base;
    double inv = 0.0;
    uint32_t bits = 0;
    uint32_t indexBits = 0;
    uint32_t tagBits = 0;  // per axis; 0 for no tags
    uint32_t lowBits = 0;  // 3 tagBits + indexBits
    uint64_t* slots = nullptr;
    uint64_t* filter = nullptr;
    size_t homes = 0;
    size_t tiles = 0;

    double Position(double p, int axis) const { return (p - Coordinate(base, axis)) * inv; }
    uint32_t Cell(double p, int axis) const { return static_cast<uint32_t>(static_cast<int32_t>(Position(p, axis))); }
    uint64_t Key(uint64_t x, uint64_t y, uint64_t z) const { return (x << (2 * bits)) | (y << bits) | z; }
    uint64_t KeyOf(const Vector3& p) const { return Key(Cell(p.x, 0), Cell(p.y, 1), Cell(p.z, 2)); }
    // The fraction of position u in its cell, in tag units (exact: u less its
    // integer part, times a power of two, then truncated).
    uint32_t TagOf(double u) const {
        return static_cast<uint32_t>((u - static_cast<double>(static_cast<int32_t>(u))) *
                                     static_cast<double>(1u << tagBits));
    }
    uint64_t TagsOf(const Vector3& p) const {
        return (static_cast<uint64_t>(TagOf(Position(p.x, 0))) << (2 * tagBits)) |
               (static_cast<uint64_t>(TagOf(Position(p.y, 1))) << tagBits) | TagOf(Position(p.z, 2));
    }
    uint64_t Entry(uint64_t key, uint64_t tags, uint32_t k) const { return (key << lowBits) | (tags << indexBits) | k; }

    static uint64_t Hash(uint64_t key) { return key * kHashFactor; }
    static size_t Scaled(uint64_t hash, size_t size) { return static_cast<size_t>(((hash >> 32) * size) >> 32); }
    static uint64_t Block(uint64_t key) { return key & ~63ull; }
    // The filter word of column block (x, y, zBlock): tiles of 8 x 8 column
    // blocks share 64 consecutive words, so that a query's four words lie close.
    size_t Word(uint64_t x, uint64_t y, uint64_t zBlock) const {
        const uint64_t tile = ((x >> 3) << 42) | ((y >> 3) << 21) | zBlock;
        return Scaled(Hash(tile), tiles) * 64 + static_cast<size_t>(((x & 7) << 3) | (y & 7));
    }
    size_t Home(uint64_t key) const { return Scaled(Hash(key), homes); }

    // Calls visit(tags << indexBits | k) for every kept point k with the
    // key, kWindow slots at a time: slots of the key never lie beyond the
    // first free one after its home, so a window is searched whole and the
    // scan ends with the first window that has a free slot (the sentinels end
    // every run).
    template <class Visit>
    void ForEachIn(uint64_t key, Visit&& visit) const {
        const uint64_t lowest = key << lowBits;
        const uint64_t span = 1ull << lowBits;
        for (size_t s = Home(key);; s += kWindow) {
            const uint64_t* w = slots + s;
            const unsigned match =
                static_cast<unsigned>(w[0] - lowest < span) | (static_cast<unsigned>(w[1] - lowest < span) << 1) |
                (static_cast<unsigned>(w[2] - lowest < span) << 2) | (static_cast<unsigned>(w[3] - lowest < span) << 3);
            if (match != 0) {
                for (unsigned j = 0; j < kWindow; ++j) {
                    if ((match >> j) & 1u) visit(w[j] - lowest);
                }
            }
            if ((w[0] == kFree) | (w[1] == kFree) | (w[2] == kFree) | (w[3] == kFree)) return;
        }
    }

    // Marks the cell in the filter word given and files the entry (of a kept
    // point in that cell) under it.
    bool Insert(size_t word, uint64_t entry) {
        const uint64_t key = entry >> lowBits;
        filter[word] |= 1ull << (key & 63);
        size_t s = Home(key);
        // The first free slot, a window at a time (the home is often taken).
        for (;; s += kWindow) {
            const uint64_t* w = slots + s;
            const unsigned free = static_cast<unsigned>(w[0] == kFree) | (static_cast<unsigned>(w[1] == kFree) << 1) |
                                  (static_cast<unsigned>(w[2] == kFree) << 2) |
                                  (static_cast<unsigned>(w[3] == kFree) << 3);
            if (free != 0) {
                s += LowestBit(static_cast<uint32_t>(free));
                break;
            }
        }
        if (s >= homes + kSpare) return false;
        slots[s] = entry;
        return true;
    }

    // Replaces an entry by one of the same key (a new tag).
    void Retag(uint64_t was, uint64_t now) {
        size_t at = Home(was >> lowBits);
        while (slots[at] != was) ++at;
        slots[at] = now;
    }

    // Takes the entry out of its cell. Later entries of the run whose home
    // is at or before the gap move back into it (deletion without tombstones).
    void Remove(uint64_t entry) {
        size_t gap = Home(entry >> lowBits);
        while (slots[gap] != entry) ++gap;
        for (size_t j = gap + 1; slots[j] != kFree; ++j) {
            if (Home(slots[j] >> lowBits) <= gap) {
                slots[gap] = slots[j];
                gap = j;
            }
        }
        slots[gap] = kFree;
    }
};

// One input point on its way through the merge, prepared some points ahead
// (its filter words and home slot fetched meanwhile).
struct PendingQuery {
    Vector3 q;
    uint64_t key;      // own cell
    int32_t tag[3];    // the position's tag per axis
    uint64_t tags;     // the three packed as in an entry
    int32_t side[3];   // the neighbour cell's offset per axis (-1, 0 or 1)
    uint64_t step[3];  // key steps to the neighbour cell on x, y, z (0 for none; modulo 2^64)
    uint64_t zBits;    // the own and the z neighbour cell's bits in a filter word
    size_t words[4];   // filter words of the own column, the y, x and xy neighbours
    unsigned axes;     // bit 0 y, bit 1 x: the axes with a neighbour column
    bool zNeighbour;
    bool zCrossing;  // the z neighbour lies in the next or previous block

    // The key of the cell that neighbours the own one on the axes of c (bit 0
    // y, bit 1 x, bit 2 z); a step is 0 on an axis without a neighbour.
    uint64_t NeighbourKey(unsigned c) const {
        return key + ((c & 1u) ? step[1] : 0) + ((c & 2u) ? step[0] : 0) + ((c & 4u) ? step[2] : 0);
    }
};

inline __attribute__((always_inline)) void Prepare(const PackedGrid& grid, const Vector3& q, PendingQuery& pending,
                                                   bool neighbourHomes) {
    pending.q = q;
    const double c[3] = {q.x, q.y, q.z};
    uint64_t own[3];
    int32_t side[3];
    for (int a = 0; a < 3; ++a) {
        const double u = grid.Position(c[a], a);
        const int32_t cell = static_cast<int32_t>(u);
        own[a] = static_cast<uint32_t>(cell);
        side[a] = static_cast<int32_t>(u - kReach) + static_cast<int32_t>(u + kReach) - 2 * cell;  // -1, 0 or 1
        pending.tag[a] = static_cast<int32_t>(grid.TagOf(u));
        pending.side[a] = side[a];
    }
    pending.tags = (static_cast<uint64_t>(pending.tag[0]) << (2 * grid.tagBits)) |
                   (static_cast<uint64_t>(pending.tag[1]) << grid.tagBits) | static_cast<uint64_t>(pending.tag[2]);
    pending.key = grid.Key(own[0], own[1], own[2]);
    pending.step[0] = static_cast<uint64_t>(static_cast<int64_t>(side[0])) << (2 * grid.bits);
    pending.step[1] = static_cast<uint64_t>(static_cast<int64_t>(side[1])) << grid.bits;
    pending.step[2] = static_cast<uint64_t>(static_cast<int64_t>(side[2]));
    pending.axes = (static_cast<unsigned>(side[0] != 0) << 1) | static_cast<unsigned>(side[1] != 0);
    const uint64_t z = own[2];
    const uint64_t zn = z + pending.step[2];
    pending.zBits = (1ull << (z & 63)) | (1ull << (zn & 63));
    pending.zNeighbour = side[2] != 0;
    pending.zCrossing = ((z ^ zn) >> 6) != 0;
    const uint64_t zBlock = z >> 6;
    const uint64_t x1 = own[0] + static_cast<uint64_t>(static_cast<int64_t>(side[0]));
    const uint64_t y1 = own[1] + static_cast<uint64_t>(static_cast<int64_t>(side[1]));
    pending.words[0] = grid.Word(own[0], own[1], zBlock);
    pending.words[1] = grid.Word(own[0], y1, zBlock);
    pending.words[2] = grid.Word(x1, own[1], zBlock);
    pending.words[3] = grid.Word(x1, y1, zBlock);
    for (size_t word : pending.words) Prefetch(&grid.filter[word]);
    Prefetch(&grid.slots[grid.Home(pending.key)]);
    if (!neighbourHomes) return;
    // The home slots of the neighbour cells within reach too (bit 0 y, 1 x, 2 z).
    for (unsigned c = 1; c < 8; ++c) {
        if (((c & 1u) && side[1] == 0) || ((c & 2u) && side[0] == 0) || ((c & 4u) && side[2] == 0)) continue;
        Prefetch(&grid.slots[grid.Home(pending.NeighbourKey(c))]);
    }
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
    if (grid.bits < kLeastBits) grid.bits = kLeastBits;
    grid.indexBits = BitWidth(count - 1);
    if (3 * grid.bits + grid.indexBits > 63) return false;
    // Tags of 6 bits per axis where they fit, of at least 2 or none.
    const uint32_t spare = (63 - 3 * grid.bits - grid.indexBits) / 3;
    grid.tagBits = spare >= 6 ? 6 : (spare >= 2 ? spare : 0);
    grid.lowBits = 3 * grid.tagBits + grid.indexBits;
    const int32_t tagUnit = static_cast<int32_t>(1u << grid.tagBits);
    const int32_t tagReach = grid.tagBits > 0 ? tagUnit / 4 + 1 : INT32_MAX;
    const uint64_t indexMask = (1ull << grid.indexBits) - 1;
    const uint32_t tagMask = tagUnit - 1;

    // Every kept point has one slot and one filter bit: at most two thirds
    // of the homes are taken, and on average four bits of a filter word.
    grid.homes = static_cast<size_t>(count) + count / 2;
    grid.tiles = static_cast<size_t>(count) / 128 + 1;
    const size_t words = grid.tiles * 64;
    const size_t slotCount = grid.homes + kSpare + kWindow;
    // The filter starts on a 512-byte boundary, with its tiles.
    if (slotCount > static_cast<size_t>(-1) / sizeof(uint64_t) - words - 64) return false;
    uint64_t* block = static_cast<uint64_t*>(std::malloc((words + 64 + slotCount) * sizeof(uint64_t)));
    if (block == nullptr) return false;
    StandInBoxes boxes(count, out);
    if (!boxes.Ready()) {
        std::free(block);
        return false;
    }
    AdviseLargePages(block, (words + 64 + slotCount) * sizeof(uint64_t));
    grid.filter = block + (64 - (reinterpret_cast<uintptr_t>(block) / sizeof(uint64_t)) % 64) % 64;
    grid.slots = grid.filter + words;
    for (size_t i = 0; i < words; ++i) grid.filter[i] = 0;
    for (size_t i = 0; i < slotCount; ++i) grid.slots[i] = kFree;

    // The input order is often random in space: the filter words and home
    // slots of the coming queries are fetched while this one runs.
    constexpr uint32_t kLookahead = 16;
    PendingQuery ring[kLookahead];
    uint32_t nextPrepare = 0;
    for (uint32_t r = 0; r < kLookahead && nextPrepare < count; ++r) {
        Prepare(grid, ReadMergePoint(points, stride, nextPrepare, recip), ring[r], false);
        ++nextPrepare;
    }
    // Where the table is far larger than the caches and a quarter or more of
    // the queries also search a neighbour cell (a dense surface, many near
    // points), the neighbours' home slots are fetched ahead as well;
    // elsewhere those fetches would only cost. busy: a running share of the
    // queries that searched a neighbour cell, in 1/256.
    const bool largeTable = grid.homes >= kLargeTableHomes;
    int32_t busy = 0;

    uint32_t kept = 0;
    bool fits = true;
    for (uint32_t i = 0; i < count && fits; ++i) {
        PendingQuery& pending = ring[i % kLookahead];
        const Vector3 q = pending.q;
        // Columns whose filter word has the own or the z neighbour's bit.
        unsigned marked = 0;
        for (unsigned c = 0; c < 4; ++c) {
            marked |= static_cast<unsigned>((grid.filter[pending.words[c]] & pending.zBits) != 0) << c;
        }
        marked &= kDistinctColumns[pending.axes];
        if (pending.zCrossing) marked = kDistinctColumns[pending.axes];
        const bool neighbour = (marked & ~1u) != 0 || ((marked & 1u) != 0 && pending.zNeighbour);
        busy += ((neighbour ? 256 : 0) - busy) / 16;

        uint32_t first = kNone;
        while (marked != 0) {
            const unsigned c = LowestBit(static_cast<uint32_t>(marked));
            marked &= marked - 1;
            const uint64_t key = pending.NeighbourKey(c);
            // The query's tags as seen from this column's cells (x, y; z per cell).
            const int32_t tx = pending.tag[0] - ((c & 2u) ? pending.side[0] * tagUnit : 0);
            const int32_t ty = pending.tag[1] - ((c & 1u) ? pending.side[1] * tagUnit : 0);
            int32_t tz = pending.tag[2];
            const auto visit = [&](uint64_t low) {
                const uint32_t k = static_cast<uint32_t>(low & indexMask);
                if (k >= first) return;
                if (grid.tagBits > 0) {
                    const uint64_t tags = low >> grid.indexBits;
                    const int32_t dx = static_cast<int32_t>((tags >> (2 * grid.tagBits)) & tagMask) - tx;
                    const int32_t dy = static_cast<int32_t>((tags >> grid.tagBits) & tagMask) - ty;
                    const int32_t dz = static_cast<int32_t>(tags & tagMask) - tz;
                    if (dx > tagReach || -dx > tagReach || dy > tagReach || -dy > tagReach || dz > tagReach ||
                        -dz > tagReach)
                        return;
                }
                HULLSMITH_COUNT(kMergeTests, 1);
                boxes.Prefetch(k);
                if (IsNear(out[k], q, epsilon)) first = k;
            };
            grid.ForEachIn(key, visit);
            if (pending.zNeighbour) {
                tz = pending.tag[2] - pending.side[2] * tagUnit;
                grid.ForEachIn(key + pending.step[2], visit);
            }
        }

        if (first == kNone) {
            out[kept] = q;
            fits = grid.Insert(pending.words[0], grid.Entry(pending.key, pending.tags, kept));
            ++kept;
        } else if (boxes.Meet(first, out[first], q, epsilon,
                              SquaredDistanceZYX(out[first], centre) < SquaredDistanceZYX(q, centre))) {
            HULLSMITH_COUNT(kMergeReplacements, 1);
            const uint64_t was = grid.Entry(grid.KeyOf(out[first]), grid.TagsOf(out[first]), first);
            const uint64_t now = grid.Entry(pending.key, pending.tags, first);
            out[first] = q;
            if ((was >> grid.lowBits) != pending.key) {
                grid.Remove(was);
                fits = grid.Insert(pending.words[0], now);
            } else if (was != now) {
                grid.Retag(was, now);
            }
        }
        if (nextPrepare < count) {
            Prepare(grid, ReadMergePoint(points, stride, nextPrepare, recip), pending,
                    largeTable && busy > kBusyNeighbours);
            ++nextPrepare;
        }
    }
    std::free(block);
    keptCount = kept;
    return fits;
}

}  // namespace hullsmith

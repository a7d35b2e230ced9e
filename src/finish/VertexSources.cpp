/*
 * Traces hull vertices back to input points by repeating the clean-up's arithmetic on each input
 * point and looking the result up by its bits. The vertices go into a small hash table first, then
 * the input is read once in order until every vertex has a source.
 */
#include "finish/VertexSources.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace hullsmith {

namespace {
// Coordinates are compared as bits, so 0 and -0 are different keys.
struct Key {
    uint64_t x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
};

Key KeyOf(const Vector3& p) {
    Key k;
    std::memcpy(&k.x, &p.x, sizeof(double));
    std::memcpy(&k.y, &p.y, sizeof(double));
    std::memcpy(&k.z, &p.z, sizeof(double));
    return k;
}

uint64_t Hash(const Key& k) {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (k.y * 0xC2B2AE3D27D4EB4Full);
    h ^= (h >> 31) ^ (k.z * 0x165667B19E3779F9ull);
    return h ^ (h >> 32);
}
}  // namespace

int32_t* FindVertexSources(const double* points, uint32_t stride, uint32_t count, const CleanedPointMap& map,
                           const Vector3* vertices, uint32_t vertexCount) {
    int32_t* sources = static_cast<int32_t*>(std::malloc((vertexCount == 0 ? 1 : vertexCount) * sizeof(int32_t)));
    if (sources == nullptr) std::abort();
    for (uint32_t v = 0; v < vertexCount; ++v) sources[v] = -1;
    if (vertexCount == 0) return sources;

    // Open addressing over the few hull vertices; the input streams past it.
    size_t size = 16;
    while (size < 2 * static_cast<size_t>(vertexCount)) size *= 2;
    // The size is a power of two, so the mask replaces a modulo. At least half the slots stay
    // empty, which ends every probe: 9 vertices get 32 slots.
    const size_t mask = size - 1;
    std::vector<int64_t> slots(size, -1);
    std::vector<Key> keys(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        keys[v] = KeyOf(vertices[v]);
        size_t s = Hash(keys[v]) & mask;
        while (slots[s] >= 0 && !(keys[slots[s]] == keys[v])) s = (s + 1) & mask;
        // Two vertices at one place (never on a sound hull): the first keeps the slot.
        if (slots[s] < 0) slots[s] = v;
    }

    const unsigned char* base = reinterpret_cast<const unsigned char*>(points);
    uint32_t unmatched = vertexCount;
    for (uint32_t i = 0; i < count && unmatched > 0; ++i) {
        Vector3 p;
        std::memcpy(&p, base + static_cast<size_t>(i) * stride, sizeof(p));
        // Two separate products, not one by recip * scale: a different rounding in the last bit
        // would miss the vertex.
        p.x = p.x * map.recip.x;
        p.y = p.y * map.recip.y;
        p.z = p.z * map.recip.z;
        p.x *= map.scale.x;
        p.y *= map.scale.y;
        p.z *= map.scale.z;
        if (map.shrink) ShrinkPoint(p, map.centre, map.factor);
        const Key k = KeyOf(p);
        size_t s = Hash(k) & mask;
        while (slots[s] >= 0) {
            const int64_t v = slots[s];
            if (keys[v] == k) {
                // Points come in ascending order, so the first match is the lowest index and later
                // duplicates leave it alone.
                if (sources[v] < 0) {
                    sources[v] = static_cast<int32_t>(i);
                    --unmatched;
                }
                break;
            }
            s = (s + 1) & mask;
        }
    }
    return sources;
}

}  // namespace hullsmith

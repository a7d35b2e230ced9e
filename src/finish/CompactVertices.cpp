#include <cassert>
#include <cstdlib>

#include "base/Vector3.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {

namespace {
// used[v] is 0 for a vertex that goes nowhere, else its new number plus one.
// Moves every used vertex to its new place within the same array, following
// each chain of displaced vertices until it reaches a place whose vertex is
// not needed any more (unused, already moved, or the chain's start). Every
// new place is written once, with its final vertex; used ends all 0.
void PermuteInPlace(Vector3* vertices, uint32_t count, uint32_t* used) {
    for (uint32_t v = 0; v < count; ++v) {
        if (used[v] == 0) continue;
        Vector3 carried = vertices[v];
        uint32_t to = used[v] - 1;
        used[v] = 0;
        for (;;) {
            const Vector3 displaced = vertices[to];
            vertices[to] = carried;
            const uint32_t next = used[to];
            if (next == 0) break;
            used[to] = 0;
            carried = displaced;
            to = next - 1;
        }
    }
}
}  // namespace

void HullBuilder::CompactVertices(const Vector3* vertices, uint32_t count, Vector3* out, uint32_t& newCount,
                                  uint32_t* indices, uint32_t indexCount) {
    // used[v] is 0 until v is first met, then its new number plus one.
    uint32_t* used = static_cast<uint32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(uint32_t)));
    if (used == nullptr) std::abort();
    newCount = 0;
    if (out != vertices) {
        for (uint32_t i = 0; i < indexCount; ++i) {
            const uint32_t v = indices[i];
            assert(v < count);
            if (used[v] != 0) {
                indices[i] = used[v] - 1;
            } else {
                indices[i] = newCount;
                out[newCount] = vertices[v];
                ++newCount;
                used[v] = newCount;
            }
        }
    } else {
        // In place: number the vertices first, then move them, since a
        // vertex's new place may still hold a vertex that is yet to move.
        for (uint32_t i = 0; i < indexCount; ++i) {
            const uint32_t v = indices[i];
            assert(v < count);
            if (used[v] == 0) used[v] = ++newCount;
            indices[i] = used[v] - 1;
        }
        PermuteInPlace(out, count, used);
    }
    std::free(used);
}

}  // namespace hullsmith

/*
 * Copies only the vertices that the index list names and renumbers the indices in order of first
 * use.
 */
#include <cstdlib>

#include "hull/HullBuilder.h"
#include "hull/core/Vector3.h"

namespace hullsmith {

// Every index must be below count, and out needs room for the smaller of count and indexCount.
void HullBuilder::CompactVertices(const Vector3* vertices, uint32_t count, Vector3* out, uint32_t& newCount,
                                  uint32_t* indices, uint32_t indexCount) {
    // used[v] is 0 until v is first met, then its new number plus one.
    uint32_t* used = static_cast<uint32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(uint32_t)));
    if (used == nullptr) std::abort();
    newCount = 0;
    // Indices 5, 2, 5 become 0, 1, 0, with out holding old vertices 5 and 2.
    for (uint32_t i = 0; i < indexCount; ++i) {
        const uint32_t v = indices[i];
        if (used[v] != 0) {
            indices[i] = used[v] - 1;
        } else {
            indices[i] = newCount;
            out[newCount] = vertices[v];
            ++newCount;
            used[v] = newCount;
        }
    }
    std::free(used);
}

}  // namespace hullsmith

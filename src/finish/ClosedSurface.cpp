#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "finish/RawHull.h"

namespace hullsmith {

namespace {
constexpr uint32_t kMatched = 0x80000000u;  // vertex numbers stay below 2^31

uint32_t Corner(const int32_t* indices, uint32_t f, int k) { return static_cast<uint32_t>(indices[3 * f + k]); }
}  // namespace

// Each edge a -> b with a < b is forward, each with a > b backward. The
// surface is closed exactly when no edge is degenerate, the forward edges are
// distinct and the reversed backward edges are the same set once over. The
// forward edges are bucketed by their lower vertex (one counter per vertex,
// half an int per corner for the ends), sorted per bucket, and every backward
// edge ticks off its forward twin: a twin missing or already ticked is a hole
// or a duplicate.
bool IsClosedSurface(const int32_t* indices, uint32_t faceCount, uint32_t vertexCount) {
    uint64_t forward = 0, backward = 0;
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = Corner(indices, f, k), b = Corner(indices, f, (k + 1) % 3);
            assert(a < vertexCount && a < kMatched);
            if (a == b) return false;
            if (a < b)
                ++forward;
            else
                ++backward;
        }
    }
    if (forward != backward) return false;

    // start[v] .. start[v + 1]: the upper ends of the forward edges from v.
    uint32_t* start = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(vertexCount) + 2, sizeof(uint32_t)));
    uint32_t* ends =
        static_cast<uint32_t*>(std::malloc(static_cast<size_t>(forward > 0 ? forward : 1) * sizeof(uint32_t)));
    if (start == nullptr || ends == nullptr) std::abort();
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = Corner(indices, f, k), b = Corner(indices, f, (k + 1) % 3);
            if (a < b) ++start[a + 2];
        }
    }
    // Prefix sums shifted by one: start[v + 1] is where v's bucket is filled.
    for (uint32_t v = 2; v < vertexCount + 2; ++v) start[v] += start[v - 1];
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = Corner(indices, f, k), b = Corner(indices, f, (k + 1) % 3);
            if (a < b) ends[start[a + 1]++] = b;
        }
    }

    bool closed = true;
    for (uint32_t v = 0; v < vertexCount && closed; ++v) {
        // A hull vertex has a few edges: a plain insertion sort costs less than the call.
        uint32_t* first = ends + start[v];
        uint32_t* last = ends + start[v + 1];
        if (last - first <= 16) {
            for (uint32_t* at = first + 1; at < last; ++at) {
                const uint32_t end = *at;
                uint32_t* to = at;
                for (; to > first && to[-1] > end; --to) *to = to[-1];
                *to = end;
            }
        } else {
            std::sort(first, last);
        }
        for (uint32_t e = start[v] + 1; e < start[v + 1]; ++e) {
            if (ends[e] == ends[e - 1]) closed = false;
        }
    }
    for (uint32_t f = 0; f < faceCount && closed; ++f) {
        for (int k = 0; k < 3 && closed; ++k) {
            const uint32_t a = Corner(indices, f, k), b = Corner(indices, f, (k + 1) % 3);
            if (a < b) continue;
            // The twin b -> a, among the forward edges from b; ticked ones
            // keep their place in the order, their mark aside.
            uint32_t* first = ends + start[b];
            uint32_t* last = ends + start[b + 1];
            uint32_t* twin = std::lower_bound(first, last, a,
                                              [](uint32_t end, uint32_t value) { return (end & ~kMatched) < value; });
            if (twin == last || (*twin & ~kMatched) != a || (*twin & kMatched) != 0) {
                closed = false;
            } else {
                *twin |= kMatched;
            }
        }
    }
    std::free(ends);
    std::free(start);
    return closed;
}

}  // namespace hullsmith

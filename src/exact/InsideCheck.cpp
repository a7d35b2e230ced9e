#include "InsideCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Predicates.h"

namespace hullsmith {
namespace exact {

bool EveryPointInsideOrOn(const double* vertices, size_t vertexCount, const uint32_t* faceSizes,
                          const uint32_t* indices, size_t faceCount, const double* points, size_t count,
                          size_t stride) {
    auto at = [&](uint32_t i) { return vertices + 3 * static_cast<size_t>(i); };
    struct Plane {
        PlaneTest test;
        int inside;  // the sign of the hull's side, 0 for a flat hull
    };
    std::vector<Plane> planes;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;  // directed edge: +1, its reverse: -1
    size_t first = 0;
    for (size_t f = 0; f < faceCount; ++f) {
        const uint32_t size = faceSizes ? faceSizes[f] : 3;
        const uint32_t* face = indices + first;
        first += size;
        if (size < 3) return false;
        Plane plane;
        plane.test.Set(at(face[0]), at(face[1]), at(face[2]));
        plane.inside = 0;
        for (uint32_t v = 0; v < vertexCount && plane.inside == 0; ++v) plane.inside = plane.test.Sign(at(v));
        planes.push_back(plane);
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t a = face[k], b = face[(k + 1) % size];
            if (a < b)
                ++edges[{a, b}];
            else
                --edges[{b, a}];
        }
    }
    const unsigned char* base = reinterpret_cast<const unsigned char*>(points);
    if (planes.empty()) {
        // A point or a segment: every point equal to it, or on it.
        if (vertexCount == 0 || vertexCount > 2) return count == 0;
        const double* a = at(0);
        const double* b = at(vertexCount - 1);
        for (size_t p = 0; p < count; ++p) {
            double q[3];
            std::memcpy(q, base + p * stride, sizeof q);
            if (!Collinear3d(a, b, q)) return false;
            for (int k = 0; k < 3; ++k)
                if (q[k] < std::min(a[k], b[k]) || q[k] > std::max(a[k], b[k])) return false;
        }
        return true;
    }
    // A flat hull: its rim is the edges without a reverse; a point is in it
    // when it is in the plane and on the inner side of every rim edge, in a
    // projection that keeps the plane's orientation.
    const bool flat = planes[0].inside == 0;
    int u = 0, v = 1, turn = 0;
    if (flat) {
        for (const int drop : {2, 1, 0}) {
            u = (drop + 1) % 3;
            v = (drop + 2) % 3;
            turn = Orient2d(planes[0].test.a, planes[0].test.b, planes[0].test.c, u, v);
            if (turn != 0) break;
        }
    }
    std::vector<std::array<double, 3>> corners(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) corners[i] = {at(i)[0] + 0.0, at(i)[1] + 0.0, at(i)[2] + 0.0};
    std::sort(corners.begin(), corners.end());
    for (size_t p = 0; p < count; ++p) {
        double q[3];
        std::memcpy(q, base + p * stride, sizeof q);
        const std::array<double, 3> key = {q[0] + 0.0, q[1] + 0.0, q[2] + 0.0};
        if (std::binary_search(corners.begin(), corners.end(), key)) continue;
        if (flat) {
            if (planes[0].test.Sign(q) != 0) return false;
            for (const auto& e : edges) {
                if (e.second == 0) continue;
                const uint32_t from = e.second > 0 ? e.first.first : e.first.second;
                const uint32_t to = e.second > 0 ? e.first.second : e.first.first;
                if (turn * Orient2d(at(from), at(to), q, u, v) < 0) return false;
            }
        } else {
            for (const Plane& plane : planes)
                if (plane.test.Sign(q) * plane.inside < 0) return false;
        }
    }
    return true;
}

}  // namespace exact
}  // namespace hullsmith

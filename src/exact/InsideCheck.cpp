#include "InsideCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Predicates.h"

namespace hullsmith {
namespace exact {

namespace {

struct Plane {
    PlaneTest test;
    int inside;  // the sign of the hull's side, 0 for a flat hull
};

// The faces' planes of a hull with volume: a point must be on each one's
// inner side or on it.
struct PlaneSides {
    const std::vector<Plane>& planes;

    bool Point(uint32_t f, const double* q) const { return planes[f].test.Sign(q) * planes[f].inside >= 0; }

    // Whether the box lo..hi is inside or on the plane: the corner farthest
    // out by the rounded normal first, as it fails most often.
    bool Box(uint32_t f, const double* lo, const double* hi) const {
        const Plane& plane = planes[f];
        unsigned worst = 0;
        for (int k = 0; k < 3; ++k)
            if (plane.test.n[k] * plane.inside < 0) worst |= 1u << k;
        for (unsigned c = 0; c < 8; ++c) {
            const unsigned corner = c ^ worst;
            const double q[3] = {corner & 1 ? hi[0] : lo[0], corner & 2 ? hi[1] : lo[1], corner & 4 ? hi[2] : lo[2]};
            if (plane.test.Sign(q) * plane.inside < 0) return false;
        }
        return true;
    }
};

// The rim edges of a flat hull, in a projection (u, v) that keeps the
// plane's orientation (turn: the sign of a counter-clockwise turn of the
// hull there): a point of the plane must be on each edge's inner side or on
// its line. A box projects to the rectangle of its u and v spans.
struct RimSides {
    struct Edge {
        const double* from;
        const double* to;
    };
    const std::vector<Edge>& edges;
    int u, v, turn;

    bool Point(uint32_t e, const double* q) const { return turn * Orient2d(edges[e].from, edges[e].to, q, u, v) >= 0; }

    bool Box(uint32_t e, const double* lo, const double* hi) const {
        for (unsigned c = 0; c < 4; ++c) {
            double q[3] = {lo[0], lo[1], lo[2]};
            q[u] = c & 1 ? hi[u] : lo[u];
            q[v] = c & 2 ? hi[v] : lo[v];
            if (!Point(e, q)) return false;
        }
        return true;
    }
};

// Points in nested boxes (halves at the median of the longest side): a box
// whose corners are all on the inner side of a plane (or rim edge) or on it
// holds only such points (the side is convex, and the box is the exact span
// of its points), so that side is dropped for all of them. Only the sides
// that no box on the way settled are tested point by point, and every test
// is exact.
template <typename Sides>
struct BoxTree {
    static constexpr size_t kLeaf = 16;
    const Sides& sides;
    std::vector<std::array<double, 3>>& points;
    // Per depth the sides still to test; halving keeps the depth below 64.
    std::vector<std::vector<uint32_t>> open = std::vector<std::vector<uint32_t>>(64);

    bool Inside(size_t begin, size_t end, const std::vector<uint32_t>& sidesIn, size_t depth) {
        if (sidesIn.empty()) return true;
        if (end - begin <= kLeaf) {
            for (size_t p = begin; p < end; ++p)
                for (const uint32_t f : sidesIn)
                    if (!sides.Point(f, points[p].data())) return false;
            return true;
        }
        double lo[3], hi[3];
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = points[begin][k];
        for (size_t p = begin + 1; p < end; ++p)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], points[p][k]);
                hi[k] = std::max(hi[k], points[p][k]);
            }
        std::vector<uint32_t>& left = open[depth];
        left.clear();
        for (const uint32_t f : sidesIn)
            if (!sides.Box(f, lo, hi)) left.push_back(f);
        if (left.empty()) return true;
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
        const size_t middle = begin + (end - begin) / 2;
        std::nth_element(
            points.begin() + static_cast<std::ptrdiff_t>(begin), points.begin() + static_cast<std::ptrdiff_t>(middle),
            points.begin() + static_cast<std::ptrdiff_t>(end),
            [axis](const std::array<double, 3>& a, const std::array<double, 3>& b) { return a[axis] < b[axis]; });
        return Inside(begin, middle, left, depth + 1) && Inside(middle, end, left, depth + 1);
    }
};

template <typename Sides>
bool InsideAll(const Sides& sides, size_t sideCount, std::vector<std::array<double, 3>>& points) {
    if (points.empty()) return true;
    std::vector<uint32_t> all(sideCount);
    for (uint32_t f = 0; f < all.size(); ++f) all[f] = f;
    BoxTree<Sides> tree{sides, points};
    return tree.Inside(0, points.size(), all, 0);
}

}  // namespace

bool EveryPointInsideOrOn(const double* vertices, size_t vertexCount, const uint32_t* faceSizes,
                          const uint32_t* indices, size_t faceCount, const double* points, size_t count,
                          size_t stride) {
    auto at = [&](uint32_t i) { return vertices + 3 * static_cast<size_t>(i); };
    std::vector<Plane> planes;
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
    std::map<std::pair<uint32_t, uint32_t>, int> edges;  // directed edge: +1, its reverse: -1
    if (flat) {
        first = 0;
        for (size_t f = 0; f < faceCount; ++f) {
            const uint32_t size = faceSizes ? faceSizes[f] : 3;
            const uint32_t* face = indices + first;
            first += size;
            for (uint32_t k = 0; k < size; ++k) {
                const uint32_t a = face[k], b = face[(k + 1) % size];
                if (a < b)
                    ++edges[{a, b}];
                else
                    --edges[{b, a}];
            }
        }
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
    std::vector<std::array<double, 3>> rest;  // the points that are not vertices
    for (size_t p = 0; p < count; ++p) {
        double q[3];
        std::memcpy(q, base + p * stride, sizeof q);
        const std::array<double, 3> key = {q[0] + 0.0, q[1] + 0.0, q[2] + 0.0};
        if (std::binary_search(corners.begin(), corners.end(), key)) continue;
        // Not a point anywhere (and it would break the boxes' order).
        if (!(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]))) return false;
        // A flat hull's points must be in its plane; the rim is tested below.
        if (flat && planes[0].test.Sign(q) != 0) return false;
        rest.push_back({q[0], q[1], q[2]});
    }
    if (!flat) return InsideAll(PlaneSides{planes}, planes.size(), rest);
    std::vector<RimSides::Edge> rim;
    for (const auto& e : edges) {
        if (e.second == 0) continue;
        const uint32_t from = e.second > 0 ? e.first.first : e.first.second;
        const uint32_t to = e.second > 0 ? e.first.second : e.first.first;
        rim.push_back({at(from), at(to)});
    }
    return InsideAll(RimSides{rim, u, v, turn}, rim.size(), rest);
}

}  // namespace exact
}  // namespace hullsmith

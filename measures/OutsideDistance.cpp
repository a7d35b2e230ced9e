#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "measures/HullMeasures.h"
#include "measures/MeasureGeometry.h"

namespace hullsmith {

namespace {

using namespace measures;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Cells per face of the cube map, times the square root of a face's share
// of the triangles: a triangle then covers a few cells and a cell lists few
// triangles (3 measured twice as fast as 1 on the models, same on clouds).
constexpr double kSideScale = 3.0;

struct Triangle {
    V3 a, b, c;
    V3 normal;      // unit, outward
    double height;  // of the centre under the plane: dot(normal, a - centre) > 0
};

V3 ReadPoint(const double* points, size_t stride, size_t i, double unit) {
    V3 p;
    std::memcpy(&p, reinterpret_cast<const unsigned char*>(points) + i * stride, sizeof(p));
    return p * unit;
}

double Component(const V3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The triangles whose central projection from the centre meets each cell of
// a cube map around it. A point's direction from the centre names one cell,
// and the face its ray leaves the hull through is among that cell's.
class DirectionMap {
public:
    DirectionMap(const std::vector<Triangle>& triangles, V3 centre) : centre_(centre) {
        const double perFace = static_cast<double>(triangles.size()) / 6.0;
        side_ = static_cast<int>(std::min(512.0, std::max(1.0, kSideScale * std::sqrt(perFace))));
        const size_t cells = 6 * static_cast<size_t>(side_) * side_;
        start_.assign(cells + 1, 0);
        // Twice over the triangles: count per cell, then fill.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t t = 0; t < triangles.size(); ++t) {
                ForEachCell(triangles[t], [&](size_t cell) {
                    if (pass == 0)
                        ++start_[cell + 1];
                    else
                        list_[fill_[cell]++] = static_cast<uint32_t>(t);
                });
            }
            if (pass == 0) {
                for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
                list_.resize(start_[cells]);
                fill_.assign(start_.begin(), start_.end() - 1);
            }
        }
    }

    // The cell of direction d (not zero).
    std::pair<const uint32_t*, const uint32_t*> Cell(V3 d) const {
        const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        const int major = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
        const double w = std::fabs(Component(d, major));
        const int face = 2 * major + (Component(d, major) < 0 ? 1 : 0);
        const int i = Index(Component(d, (major + 1) % 3) / w);
        const int j = Index(Component(d, (major + 2) % 3) / w);
        const size_t cell = (static_cast<size_t>(face) * side_ + j) * side_ + i;
        return {list_.data() + start_[cell], list_.data() + start_[cell + 1]};
    }

private:
    int Index(double u) const {
        const double at = std::floor((u + 1.0) * 0.5 * side_);
        return !(at >= 0) ? 0 : at >= side_ ? side_ - 1 : static_cast<int>(at);
    }

    // Clips the triangle to each face's pyramid of directions (widened a
    // little, so that rounding loses no cell) and visits the cells under the
    // bounding box of the clipped part's projection.
    template <typename Visit>
    void ForEachCell(const Triangle& t, Visit visit) const {
        const V3 corners[3] = {t.a - centre_, t.b - centre_, t.c - centre_};
        constexpr double kWiden = 1.0 + 1e-9;
        constexpr double kMargin = 1e-7;
        for (int face = 0; face < 6; ++face) {
            const int major = face / 2;
            const double sign = face % 2 == 0 ? 1.0 : -1.0;
            const int ua = (major + 1) % 3, va = (major + 2) % 3;
            V3 poly[8], next[8];
            int n = 3;
            std::copy(corners, corners + 3, poly);
            for (int plane = 0; plane < 4 && n > 0; ++plane) {
                const int axis = plane < 2 ? ua : va;
                const double side = plane % 2 == 0 ? 1.0 : -1.0;
                auto inside = [&](const V3& p) {
                    return sign * Component(p, major) * kWiden + side * Component(p, axis);
                };
                int m = 0;
                for (int k = 0; k < n; ++k) {
                    const V3& p = poly[k];
                    const V3& q = poly[(k + 1) % n];
                    const double sp = inside(p), sq = inside(q);
                    if (sp >= 0) next[m++] = p;
                    if ((sp >= 0) != (sq >= 0)) next[m++] = p + (q - p) * (sp / (sp - sq));
                }
                n = m;
                std::copy(next, next + n, poly);
            }
            if (n == 0) continue;
            double lo[2] = {kInfinity, kInfinity}, hi[2] = {-kInfinity, -kInfinity};
            for (int k = 0; k < n; ++k) {
                const double w = sign * Component(poly[k], major);
                if (!(w > 0)) {
                    lo[0] = lo[1] = -1.0;
                    hi[0] = hi[1] = 1.0;
                    break;
                }
                const double uv[2] = {Component(poly[k], ua) / w, Component(poly[k], va) / w};
                for (int e = 0; e < 2; ++e) {
                    lo[e] = std::min(lo[e], uv[e]);
                    hi[e] = std::max(hi[e], uv[e]);
                }
            }
            const int i0 = Index(lo[0] - kMargin), i1 = Index(hi[0] + kMargin);
            const int j0 = Index(lo[1] - kMargin), j1 = Index(hi[1] + kMargin);
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1; ++i) visit((static_cast<size_t>(face) * side_ + j) * side_ + i);
        }
    }

    V3 centre_;
    int side_ = 1;
    std::vector<size_t> start_;
    std::vector<size_t> fill_;
    std::vector<uint32_t> list_;
};

// Bounding boxes over the triangles for the nearest-triangle search.
class TriangleTree {
public:
    explicit TriangleTree(const std::vector<Triangle>& triangles) : triangles_(triangles) {
        order_.resize(triangles.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
        nodes_.reserve(2 * triangles.size() / kLeaf + 2);
        Build(0, order_.size());
    }

    // The distance from p to the nearest triangle; once one lies within
    // enough, any such distance (the caller only asks whether p beats it).
    double Distance(V3 p, double enough) const {
        double best2 = kInfinity;
        const double enough2 = enough * enough;
        std::pair<uint32_t, double> stack[128];
        int top = 0;
        stack[top++] = {0, BoxDistance2(nodes_[0], p)};
        while (top > 0) {
            const auto [at, d2] = stack[--top];
            if (d2 >= best2) continue;
            const Node& node = nodes_[at];
            if (node.count > 0) {
                for (uint32_t k = node.start; k < node.start + node.count; ++k) {
                    const Triangle& t = triangles_[order_[k]];
                    const V3 d = p - ClosestPointOnTriangle(p, t.a, t.b, t.c);
                    best2 = std::min(best2, Dot(d, d));
                }
                if (best2 <= enough2) break;
                continue;
            }
            const uint32_t left = at + 1, right = node.right;
            const double dl = BoxDistance2(nodes_[left], p), dr = BoxDistance2(nodes_[right], p);
            // The nearer child on top, searched first.
            if (dl <= dr) {
                stack[top++] = {right, dr};
                stack[top++] = {left, dl};
            } else {
                stack[top++] = {left, dl};
                stack[top++] = {right, dr};
            }
        }
        return std::sqrt(best2);
    }

private:
    static constexpr size_t kLeaf = 4;
    struct Node {
        V3 lo, hi;
        uint32_t start = 0, count = 0;  // a leaf's triangles in order_
        uint32_t right = 0;             // an inner node's second child; the first follows it
    };

    static double BoxDistance2(const Node& n, V3 p) {
        const double dx = std::max({n.lo.x - p.x, 0.0, p.x - n.hi.x});
        const double dy = std::max({n.lo.y - p.y, 0.0, p.y - n.hi.y});
        const double dz = std::max({n.lo.z - p.z, 0.0, p.z - n.hi.z});
        return dx * dx + dy * dy + dz * dz;
    }

    uint32_t Build(size_t begin, size_t end) {
        const uint32_t at = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        V3 lo = {kInfinity, kInfinity, kInfinity}, hi = {-kInfinity, -kInfinity, -kInfinity};
        V3 clo = lo, chi = hi;
        for (size_t k = begin; k < end; ++k) {
            const Triangle& t = triangles_[order_[k]];
            for (const V3& v : {t.a, t.b, t.c}) {
                lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
                hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
            }
            const V3 m = (t.a + t.b + t.c) * (1.0 / 3.0);
            clo = {std::min(clo.x, m.x), std::min(clo.y, m.y), std::min(clo.z, m.z)};
            chi = {std::max(chi.x, m.x), std::max(chi.y, m.y), std::max(chi.z, m.z)};
        }
        nodes_[at].lo = lo;
        nodes_[at].hi = hi;
        if (end - begin <= kLeaf) {
            nodes_[at].start = static_cast<uint32_t>(begin);
            nodes_[at].count = static_cast<uint32_t>(end - begin);
            return at;
        }
        const V3 e = chi - clo;
        const int axis = e.x >= e.y && e.x >= e.z ? 0 : e.y >= e.z ? 1 : 2;
        const size_t mid = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                         [&](uint32_t x, uint32_t y) {
                             const Triangle& s = triangles_[x];
                             const Triangle& t = triangles_[y];
                             return Component(s.a + s.b + s.c, axis) < Component(t.a + t.b + t.c, axis);
                         });
        Build(begin, mid);
        const uint32_t right = Build(mid, end);
        nodes_[at].right = right;
        return at;
    }

    const std::vector<Triangle>& triangles_;
    std::vector<uint32_t> order_;
    std::vector<Node> nodes_;
};

}  // namespace

double MaxOutsideDistance(const SurfaceView& surface, const double* points, size_t count, size_t stride) {
    // Everything in units of a power of two near the hull's size, so that no
    // square overflows or vanishes; the distance is scaled back exactly.
    double largest = 0.0;
    for (size_t i = 0; i < 3 * surface.vertexCount; ++i) largest = std::max(largest, std::fabs(surface.vertices[i]));
    const double unit = UnitFor(largest);
    auto vertex = [&](uint32_t i) {
        return V3{surface.vertices[3 * i], surface.vertices[3 * i + 1], surface.vertices[3 * i + 2]} * unit;
    };

    // The triangles with outward unit normals (the winding from the volume's sign).
    std::vector<Triangle> triangles;
    V3 centre = {0, 0, 0};
    for (size_t i = 0; i < surface.vertexCount; ++i) centre = centre + vertex(static_cast<uint32_t>(i));
    if (surface.vertexCount > 0) centre = centre * (1.0 / static_cast<double>(surface.vertexCount));
    double volume6 = 0.0;
    ForEachTriangle(surface, [&](uint32_t ia, uint32_t ib, uint32_t ic) {
        Triangle t;
        t.a = vertex(ia);
        t.b = vertex(ib);
        t.c = vertex(ic);
        const V3 n = Cross(t.b - t.a, t.c - t.a);
        volume6 += Dot(t.a - centre, Cross(t.b - centre, t.c - centre));
        const double doubleArea = Length(n);
        if (!(doubleArea > 0)) return;
        t.normal = n * (1.0 / doubleArea);
        triangles.push_back(t);
    });
    if (triangles.empty() || count == 0) return 0.0;
    bool centred = true;
    for (Triangle& t : triangles) {
        if (volume6 < 0) t.normal = t.normal * -1.0;
        t.height = Dot(t.normal, t.a - centre);
        centred = centred && t.height > 0;
    }

    if (!centred) {
        const TriangleTree tree(triangles);
        // No solid around the centre (flat, or slivers): every point against
        // every plane, then the nearest triangle of those outside one.
        double best = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const V3 p = ReadPoint(points, stride, i, unit);
            double rise = -kInfinity;
            for (const Triangle& t : triangles) rise = std::max(rise, Dot(t.normal, p - t.a));
            if (rise > 0) best = std::max(best, tree.Distance(p, best));
        }
        return best / unit;
    }

    // Each point against the faces its direction may cross: the greatest
    // rise above their planes is a lower bound of its distance, the distance
    // to the face its ray leaves through an upper bound.
    const DirectionMap map(triangles, centre);
    double best = 0.0;
    std::vector<std::pair<double, size_t>> open;  // upper bound above lower bound, and the point
    for (size_t i = 0; i < count; ++i) {
        const V3 p = ReadPoint(points, stride, i, unit);
        const V3 d = p - centre;
        if (d.x == 0 && d.y == 0 && d.z == 0) continue;
        const auto [first, last] = map.Cell(d);
        double rise = -kInfinity;
        double leaving = -kInfinity;  // the greatest dot(normal, d) / height: the face the ray leaves through
        const Triangle* exit = nullptr;
        for (const uint32_t* k = first; k != last; ++k) {
            const Triangle& t = triangles[*k];
            const double along = Dot(t.normal, d);
            rise = std::max(rise, along - t.height);
            const double ratio = along / t.height;
            if (ratio > leaving) {
                leaving = ratio;
                exit = &t;
            }
        }
        if (!(rise > 0)) continue;
        best = std::max(best, rise);
        const double upper = exit != nullptr ? Length(p - ClosestPointOnTriangle(p, exit->a, exit->b, exit->c))
                                             : kInfinity;
        if (upper > rise) open.push_back({upper, i});
    }

    // Only the points whose upper bound beats the best lower bound found need
    // their exact distance, the most promising first.
    open.erase(std::remove_if(open.begin(), open.end(), [&](const auto& o) { return o.first <= best; }), open.end());
    if (open.empty()) return best / unit;
    std::sort(open.begin(), open.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    const TriangleTree tree(triangles);
    for (const auto& [upper, i] : open) {
        if (upper <= best) break;
        best = std::max(best, tree.Distance(ReadPoint(points, stride, i, unit), best));
    }
    return best / unit;
}

}  // namespace hullsmith

// A slow, plainly correct exact hull for small clouds: every plane through
// three points that has all points on one side is a facet plane; a facet's
// corners are its points in no triangle or segment of its other points; a
// corner's successor is the corner with every other corner to its left.
// Same output form as ComputeExactHull (planes left out).
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "exact/ExactHull.h"
#include "exact/Predicates.h"

namespace hullsmith {
namespace exact_test {

using exact::Orient2d;
using exact::Orient3d;

// Indices refer to points of the input cloud; a repeated point goes by its lowest index. A point
// or segment fills only the vertices, while flat and solid clouds fill the faces and triangles
// too.
struct Reference {
    exact::HullShape shape = exact::HullShape::kNone;
    std::vector<uint32_t> vertices;
    // Each loop holds only true corners and starts at its lowest index, so equal faces compare
    // equal as plain lists.
    std::vector<std::vector<uint32_t>> faces;
    std::vector<uint32_t> triangles;
};

inline const double* At(const std::vector<double>& xyz, uint32_t i) { return xyz.data() + 3 * i; }

// Between a and b on their common line (a != b), end points included.
inline bool Between(const double* a, const double* b, const double* q) {
    // The first axis on which a and b differ decides alone, because q is already known to lie on
    // their line. With a = (0, 0, 0), b = (0, 2, 0) and q = (0, 1, 0), x is skipped and y gives 0
    // <= 1 <= 2.
    for (int k = 0; k < 3; ++k)
        if (a[k] != b[k]) return (a[k] <= q[k] && q[k] <= b[k]) || (b[k] <= q[k] && q[k] <= a[k]);
    return false;
}

// The corners of coplanar points (all distinct) in the projection (u, v),
// wound so that sign * Orient2d > 0 turns left, from the lowest index.
inline std::vector<uint32_t> ReferencePolygon(const std::vector<double>& xyz, const std::vector<uint32_t>& set, int u,
                                              int v, int sign) {
    std::vector<uint32_t> corners;
    // A point stays a corner only if no segment and no triangle of the other points holds it.
    for (uint32_t q : set) {
        bool inside = false;
        for (size_t i = 0; i < set.size() && !inside; ++i)
            for (size_t j = i + 1; j < set.size() && !inside; ++j) {
                const uint32_t a = set[i], b = set[j];
                if (a == q || b == q) continue;
                // Collinearity has to be tested first: Between looks at one axis only and would
                // accept points off the line.
                if (exact::Collinear3d(At(xyz, a), At(xyz, q), At(xyz, b)) && Between(At(xyz, a), At(xyz, b), At(xyz, q)))
                    inside = true;
                for (size_t k = j + 1; k < set.size() && !inside; ++k) {
                    const uint32_t c = set[k];
                    if (c == q) continue;
                    const int s = Orient2d(At(xyz, a), At(xyz, b), At(xyz, c), u, v);
                    if (s == 0) continue;
                    // Multiplying by s makes the test independent of the way a, b, c are wound,
                    // and >= 0 counts the border as inside. For a = (0, 0), b = (0, 2), c = (2,
                    // 0), s is -1; q = (0.5, 0.5) gives -1 against edge ab, and the product is 1.
                    inside = s * Orient2d(At(xyz, a), At(xyz, b), At(xyz, q), u, v) >= 0 &&
                             s * Orient2d(At(xyz, b), At(xyz, c), At(xyz, q), u, v) >= 0 &&
                             s * Orient2d(At(xyz, c), At(xyz, a), At(xyz, q), u, v) >= 0;
                }
            }
        if (!inside) corners.push_back(q);
    }
    std::vector<uint32_t> poly{*std::min_element(corners.begin(), corners.end())};
    // Each pass adds the one successor of the last corner. This relies on a projection that does
    // not flatten the points to a line; a wrong sign would only reverse the walk.
    while (poly.size() < corners.size()) {
        const uint32_t from = poly.back();
        for (uint32_t to : corners) {
            if (to == from) continue;
            bool left = true;
            // In the square (0, 0), (1, 0), (1, 1), (0, 1) with sign 1, the step from the first
            // corner to the third fails, as the second lies to its right.
            for (uint32_t x : corners)
                if (x != from && x != to && sign * Orient2d(At(xyz, from), At(xyz, to), At(xyz, x), u, v) <= 0) left = false;
            if (left) {
                poly.push_back(to);
                break;
            }
        }
    }
    return poly;
}

// Tests each triple of distinct points against all of them, so the work grows with the fourth
// power of the count; keep the clouds small.
inline Reference ReferenceHull(const std::vector<double>& xyz) {
    Reference r;
    const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
    // Distinct points, each by its lowest index.
    std::vector<uint32_t> pts;
    // The coordinates are compared with ==, so 0.0 and -0.0 make the same point.
    for (uint32_t i = 0; i < n; ++i) {
        bool seen = false;
        for (uint32_t j : pts)
            if (At(xyz, i)[0] == At(xyz, j)[0] && At(xyz, i)[1] == At(xyz, j)[1] && At(xyz, i)[2] == At(xyz, j)[2])
                seen = true;
        if (!seen) pts.push_back(i);
    }
    if (pts.size() == 1) {
        r.shape = exact::HullShape::kPoint;
        r.vertices = pts;
        return r;
    }
    bool anyTriangle = false;
    // Keyed by the full list of points on the plane. The four triples of a square face all yield
    // the same ascending list, so the face is stored once.
    std::set<std::vector<uint32_t>> facetSets;
    for (size_t i = 0; i < pts.size(); ++i)
        for (size_t j = i + 1; j < pts.size(); ++j)
            for (size_t k = j + 1; k < pts.size(); ++k) {
                const double* a = At(xyz, pts[i]);
                const double* b = At(xyz, pts[j]);
                const double* c = At(xyz, pts[k]);
                if (exact::Collinear3d(a, b, c)) continue;
                anyTriangle = true;
                int above = 0, below = 0;
                std::vector<uint32_t> on;
                for (uint32_t q : pts) {
                    const int s = Orient3d(a, b, c, At(xyz, q));
                    above += s > 0;
                    below += s < 0;
                    if (s == 0) on.push_back(q);
                }
                // Exactly one side must be empty. If both are, the whole cloud lies in this plane
                // and nothing is stored, which is how a flat cloud is told apart below.
                if ((above == 0) != (below == 0)) facetSets.insert(on);
            }
    if (!anyTriangle) {
        r.shape = exact::HullShape::kSegment;
        for (uint32_t a : pts)
            for (uint32_t b : pts) {
                // Only the two end points have all the others between them. Starting from a < b
                // also keeps Between from being asked about a pair of equal points.
                bool all = a < b;
                for (uint32_t q : pts) all = all && Between(At(xyz, a), At(xyz, b), At(xyz, q));
                if (all) r.vertices = {a, b};
            }
        return r;
    }
    if (facetSets.empty()) {
        r.shape = exact::HullShape::kPolygon;
        // The first projection in which some triple keeps a non-zero area is used, and the polygon
        // is wound counter-clockwise in it.
        static const int kPlanes[3][2] = {{0, 1}, {2, 0}, {1, 2}};
        for (const auto& plane : kPlanes) {
            bool found = false;
            for (size_t i = 0; i < pts.size() && !found; ++i)
                for (size_t j = i + 1; j < pts.size() && !found; ++j)
                    for (size_t k = j + 1; k < pts.size() && !found; ++k)
                        found = Orient2d(At(xyz, pts[i]), At(xyz, pts[j]), At(xyz, pts[k]), plane[0], plane[1]) != 0;
            if (found) {
                r.faces.push_back(ReferencePolygon(xyz, pts, plane[0], plane[1], 1));
                break;
            }
        }
    } else {
        r.shape = exact::HullShape::kPolytope;
        for (const auto& set : facetSets) {
            // Outward orientation from one non-collinear triple of the set
            // and a point off the plane.
            uint32_t a = set[0], b = 0, c = 0, off = 0;
            bool found = false;
            for (size_t j = 1; j < set.size() && !found; ++j)
                for (size_t k = j + 1; k < set.size() && !found; ++k)
                    if (!exact::Collinear3d(At(xyz, a), At(xyz, set[j]), At(xyz, set[k]))) {
                        b = set[j];
                        c = set[k];
                        found = true;
                    }
            for (uint32_t q : pts)
                if (Orient3d(At(xyz, a), At(xyz, b), At(xyz, c), At(xyz, q)) != 0) off = q;
            // Orient3d is positive on the side that the normal of a, b, c points to. If the
            // off-plane point is there, outward is -1 and the winding must be reversed.
            const int outward = -Orient3d(At(xyz, a), At(xyz, b), At(xyz, c), At(xyz, off));
            static const int kPlanes[3][2] = {{1, 2}, {2, 0}, {0, 1}};
            for (const auto& plane : kPlanes) {
                const int s = Orient2d(At(xyz, a), At(xyz, b), At(xyz, c), plane[0], plane[1]);
                if (s != 0) {
                    // Here s is the sign of the normal along the dropped axis. For a = (0, 0, 0),
                    // b = (1, 0, 0), c = (0, 1, 0) and an off point at z = 1, the first two
                    // projections give 0, the third gives s = 1, outward is -1, and the loop runs
                    // a, c, b, facing away from the cloud.
                    r.faces.push_back(ReferencePolygon(xyz, set, plane[0], plane[1], s * outward));
                    break;
                }
            }
        }
    }
    std::sort(r.faces.begin(), r.faces.end());
    for (const auto& f : r.faces) {
        r.vertices.insert(r.vertices.end(), f.begin(), f.end());
        // A fan from the first corner: four corners give (f0, f1, f2) and (f0, f2, f3).
        for (size_t i = 1; i + 1 < f.size(); ++i) r.triangles.insert(r.triangles.end(), {f[0], f[i], f[i + 1]});
    }
    // Neighbouring faces share corners, so the collected list has repeats until it is sorted and
    // made unique.
    std::sort(r.vertices.begin(), r.vertices.end());
    r.vertices.erase(std::unique(r.vertices.begin(), r.vertices.end()), r.vertices.end());
    return r;
}

}  // namespace exact_test
}  // namespace hullsmith

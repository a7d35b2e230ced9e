// Exact checks of an exact hull: every input point inside or on, closed,
// outward, strictly convex facets, no two neighbouring facets in one plane,
// Euler's formula, and the triangles as the facets' fans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "exact/ExactHull.h"
#include "exact/InsideCheck.h"
#include "exact/Predicates.h"

namespace hullsmith {
namespace exact_test {

inline std::vector<std::vector<uint32_t>> FacesOf(const exact::ExactHull& h) {
    std::vector<std::vector<uint32_t>> faces;
    for (uint32_t f = 0; f < h.FaceCount(); ++f)
        faces.emplace_back(h.faceVertices.begin() + h.faceStart[f], h.faceVertices.begin() + h.faceStart[f + 1]);
    return faces;
}

// Every input point inside or on the hull's faces (for a flat cloud: in its
// polygon), by the library's exact check, which takes nothing from the
// hull's construction: the test of every point where CheckPolytope samples.
inline bool EveryPointInsideOrOnHull(const std::vector<double>& xyz, const exact::ExactHull& h) {
    std::vector<double> vertices;
    std::vector<uint32_t> slot(xyz.size() / 3, 0), sizes, indices;
    for (uint32_t k = 0; k < h.vertices.size(); ++k) {
        slot[h.vertices[k]] = k;
        vertices.insert(vertices.end(), xyz.begin() + 3 * h.vertices[k], xyz.begin() + 3 * h.vertices[k] + 3);
    }
    for (uint32_t f = 0; f < h.FaceCount(); ++f) {
        sizes.push_back(h.faceStart[f + 1] - h.faceStart[f]);
        for (uint32_t i = h.faceStart[f]; i < h.faceStart[f + 1]; ++i) indices.push_back(slot[h.faceVertices[i]]);
    }
    return exact::EveryPointInsideOrOn(vertices.data(), h.vertices.size(), sizes.data(), indices.data(), sizes.size(),
                                       xyz.data(), xyz.size() / 3, 3 * sizeof(double));
}

// Empty when sound, else the first fault found. Every pointStep-th input
// point is checked against every face (1: all of them).
inline std::string CheckPolytope(const std::vector<double>& xyz, const exact::ExactHull& h, uint32_t pointStep = 1) {
    using exact::Orient3d;
    const auto P = [&](uint32_t i) { return xyz.data() + 3 * i; };
    const auto faces = FacesOf(h);
    if (h.shape != exact::HullShape::kPolytope) return "not a polytope";
    if (h.planes.size() != 4 * faces.size()) return "plane count";
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> edgeFace;
    std::vector<uint32_t> used;
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const auto& c = faces[f];
        if (c.size() < 3) return "face with fewer than three corners";
        for (size_t i = 0; i < c.size(); ++i) {
            const uint32_t a = c[i], b = c[(i + 1) % c.size()], n = c[(i + 2) % c.size()];
            if (!edgeFace.emplace(std::make_pair(a, b), f).second) return "directed edge twice";
            if (Orient3d(P(c[0]), P(c[1]), P(c[2]), P(n)) != 0) return "face not planar";
            used.push_back(a);
            (void)b;
        }
    }
    for (const auto& e : edgeFace)
        if (!edgeFace.count({e.first.second, e.first.first})) return "edge without its reverse: not closed";
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    if (used != h.vertices) return "vertex list is not the faces' corners";
    const long euler =
        static_cast<long>(h.vertices.size()) - static_cast<long>(edgeFace.size() / 2) + static_cast<long>(faces.size());
    if (euler != 2) return "Euler characteristic " + std::to_string(euler);
    const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const auto& c = faces[f];
        // Every point on or below the facet; some strictly below (volume).
        bool below = false;
        for (uint32_t q = 0; q < n; q += pointStep) {
            const int s = Orient3d(P(c[0]), P(c[1]), P(c[2]), P(q));
            if (s > 0) return "point " + std::to_string(q) + " outside face " + std::to_string(f);
            below = below || s < 0;
        }
        if (!below && pointStep == 1) return "flat face set";
        // Strictly convex turns, counter-clockwise from outside: seen with a
        // point below, every turn has it below too.
        uint32_t inner = 0;
        for (uint32_t v : h.vertices)
            if (Orient3d(P(c[0]), P(c[1]), P(c[2]), P(v)) < 0) inner = v;
        for (size_t i = 0; i < c.size(); ++i)
            if (Orient3d(P(c[i]), P(c[(i + 1) % c.size()]), P(c[(i + 2) % c.size()]), P(inner)) >= 0)
                return "face " + std::to_string(f) + " not strictly convex";
        // The neighbour across every edge leaves the plane: facets are maximal.
        for (size_t i = 0; i < c.size(); ++i) {
            const uint32_t g = edgeFace.at({c[(i + 1) % c.size()], c[i]});
            bool leaves = false;
            for (uint32_t v : faces[g]) leaves = leaves || Orient3d(P(c[0]), P(c[1]), P(c[2]), P(v)) < 0;
            if (!leaves) return "coplanar neighbouring faces";
        }
    }
    std::vector<uint32_t> fans;
    for (const auto& c : faces)
        for (size_t i = 1; i + 1 < c.size(); ++i) fans.insert(fans.end(), {c[0], c[i], c[i + 1]});
    if (!h.triangles.empty() && fans != h.triangles) return "triangles are not the faces' fans";
    return "";
}

}  // namespace exact_test
}  // namespace hullsmith

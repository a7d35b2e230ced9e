// Structural checks of a half-edge polytope and of a carve's face list,
// shared by tests and fuzzers. Stricter than CheckPolytope and
// CheckPolytopeTwins: index ranges, run order, twins on other faces, each
// directed edge once, and the Euler characteristic of a closed surface.
#pragma once

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "carve/Polytope.h"

namespace hullsmith {
namespace testing_support {

// Empty when every directed edge of the faces occurs once and its reverse
// occurs too, and V - E + F is 2 over the vertices the faces use. A face of
// two vertices (the cap of a cut that only touches an edge) encloses no area
// and is left out: the faces on either side of its edge must then close up
// with each other, and the Euler characteristic is the same without it.
inline std::string CheckClosedFaces(const std::vector<std::vector<int>>& allFaces, int vertexCount) {
    std::set<std::pair<int, int>> directed;
    std::set<int> used;
    size_t halfEdges = 0;
    std::vector<std::vector<int>> faces;
    for (const auto& f : allFaces) {
        if (f.size() < 2) return "face of fewer than two vertices";
        for (int v : f)
            if (v < 0 || v >= vertexCount) return "vertex number out of range";
        if (f.size() > 2) faces.push_back(f);
    }
    for (const auto& f : faces) {
        std::set<int> seen;
        for (size_t k = 0; k < f.size(); ++k) {
            const int a = f[k], b = f[(k + 1) % f.size()];
            if (a < 0 || a >= vertexCount) return "vertex number out of range";
            if (!seen.insert(a).second) return "vertex repeated within a face";
            if (!directed.insert({a, b}).second) return "directed edge used twice";
            used.insert(a);
            ++halfEdges;
        }
    }
    for (const auto& e : directed)
        if (directed.count({e.second, e.first}) == 0) return "open edge";
    const long euler = static_cast<long>(used.size()) - static_cast<long>(halfEdges / 2) + static_cast<long>(faces.size());
    if (!faces.empty() && euler != 2) return "Euler characteristic " + std::to_string(euler) + " instead of 2";
    return "";
}

// Empty when the polytope is a sound closed half-edge surface (or has no
// half-edges and no faces at all); otherwise what is wrong.
inline std::string CheckPolytopeStructure(const Polytope& p) {
    const int vertexCount = p.mVertices.count, edgeCount = p.mEdges.count, faceCount = p.mPlanes.count;
    if (vertexCount < 0 || edgeCount < 0 || faceCount < 0) return "negative count";
    if (vertexCount > 256 || faceCount > 256) return "more vertices or faces than 8-bit numbers reach";
    for (int v = 0; v < vertexCount; ++v) {
        const Vector3& x = p.mVertices.items[v];
        if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z)) return "non-finite vertex";
    }
    for (int f = 0; f < faceCount; ++f) {
        const Plane& q = p.mPlanes.items[f];
        if (!std::isfinite(q.normal.x) || !std::isfinite(q.normal.y) || !std::isfinite(q.normal.z) ||
            !std::isfinite(q.dist))
            return "non-finite plane";
    }
    if (edgeCount == 0) return faceCount == 0 ? "" : "faces without half-edges";

    const PolyEdge* e = p.mEdges.items;
    std::vector<int> end(edgeCount);
    std::vector<std::vector<int>> faces;
    for (int runStart = 0; runStart < edgeCount;) {
        int runEnd = runStart + 1;
        while (runEnd < edgeCount && e[runEnd].mFace == e[runStart].mFace) ++runEnd;
        if (static_cast<size_t>(e[runStart].mFace) != faces.size()) return "face runs not in ascending order from 0";
        faces.emplace_back();
        for (int i = runStart; i < runEnd; ++i) {
            end[i] = e[i + 1 < runEnd ? i + 1 : runStart].mVertex;
            faces.back().push_back(e[i].mVertex);
        }
        runStart = runEnd;
    }
    if (static_cast<int>(faces.size()) != faceCount) return "face count differs from the runs";
    for (int i = 0; i < edgeCount; ++i) {
        const int t = e[i].mTwin;
        if (t < 0 || t >= edgeCount || t == i) return "twin out of range";
        if (e[t].mTwin != i) return "twins do not point back";
        if (e[t].mFace == e[i].mFace) return "twin on the same face";
        if (e[t].mVertex != end[i] || end[t] != e[i].mVertex) return "twin does not run backwards";
    }
    return CheckClosedFaces(faces, vertexCount);
}

// The faces of a FaceList of the given length; empty with a reason in
// `problem` when the list is malformed.
inline std::vector<std::vector<int>> FaceListFaces(const int* list, int length, std::string& problem) {
    std::vector<std::vector<int>> faces;
    problem.clear();
    if (list == nullptr || length < 1) {
        problem = "no face list";
        return faces;
    }
    int at = 1;
    for (int f = 0; f < list[0]; ++f) {
        if (at >= length) {
            problem = "face list shorter than its face count";
            return {};
        }
        const int n = list[at++];
        if (n < 0 || n > length - at) {
            problem = "face runs past the end of the list";
            return {};
        }
        faces.emplace_back(list + at, list + at + n);
        at += n;
    }
    if (list[0] < 0 || at != length) problem = "face list length does not match its faces";
    return faces;
}

}  // namespace testing_support
}  // namespace hullsmith

// Structural checks of a BuildHull output, shared by tests and fuzzers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hull/HullBuilder.h"

namespace hullsmith {
namespace testing_support {

struct Point {
    double x, y, z;
};

inline std::vector<std::vector<uint32_t>> Faces(const HullOutput& o) {
    std::vector<std::vector<uint32_t>> faces;
    uint32_t at = 0;
    for (uint32_t f = 0; f < o.mFaceCount; ++f) {
        const uint32_t n = o.mPolygons ? o.mIndexData[at++] : 3;
        faces.emplace_back(o.mIndexData + at, o.mIndexData + at + n);
        at += n;
    }
    return faces;
}

inline Point VertexAt(const HullOutput& o, uint32_t i) {
    return {o.mVertexData[3 * i], o.mVertexData[3 * i + 1], o.mVertexData[3 * i + 2]};
}

// Empty when the output is a sound closed hull; otherwise what is wrong.
// Checks: finite coordinates, indices in range, index count matching the
// form, every vertex used, every directed edge once and its reverse once,
// and (unless reversed) every vertex on or under every face plane within a
// tolerance relative to the hull's size.
inline std::string CheckOutput(const HullOutput& o, bool reversed, double relativeTolerance = 1e-4) {
    if (o.mVertexCount == 0 || o.mFaceCount == 0) return "empty output";
    for (uint32_t i = 0; i < 3 * o.mVertexCount; ++i)
        if (!std::isfinite(o.mVertexData[i])) return "non-finite coordinate";
    const uint32_t perFace = o.mPolygons ? 4 : 3;
    if (o.mIndexCount != perFace * o.mFaceCount) return "index count does not match the face count";
    const auto faces = Faces(o);
    std::vector<bool> used(o.mVertexCount, false);
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (const auto& f : faces) {
        if (f.size() != 3) return "face that is not a triangle";
        for (size_t k = 0; k < f.size(); ++k) {
            if (f[k] >= o.mVertexCount) return "index out of range";
            used[f[k]] = true;
            const uint32_t a = f[k], b = f[(k + 1) % f.size()];
            if (a == b) return "degenerate edge";
            if (++edges[{a, b}] > 1) return "directed edge used twice";
        }
    }
    for (bool u : used)
        if (!u) return "vertex used by no face";
    for (const auto& e : edges)
        if (edges.find({e.first.second, e.first.first}) == edges.end()) return "open edge";

    double size = 0.0;
    for (uint32_t i = 0; i < 3 * o.mVertexCount; ++i) size = std::fmax(size, std::fabs(o.mVertexData[i]));
    const double tolerance = relativeTolerance * (size > 1.0 ? size : 1.0);
    for (const auto& f : faces) {
        Point a = VertexAt(o, f[0]), b = VertexAt(o, f[1]), c = VertexAt(o, f[2]);
        if (reversed) std::swap(a, c);
        // (b - a) x (c - b) points out of the hull.
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0.0) continue;  // a sliver has no meaningful plane
        nx /= len, ny /= len, nz /= len;
        for (uint32_t i = 0; i < o.mVertexCount; ++i) {
            const Point p = VertexAt(o, i);
            const double d = nx * (p.x - a.x) + ny * (p.y - a.y) + nz * (p.z - a.z);
            if (d > tolerance) return "vertex above a face: not convex or not wound outward";
        }
    }
    return "";
}

}  // namespace testing_support
}  // namespace hullsmith

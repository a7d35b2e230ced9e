// Structural checks of a BuildHull output, shared by tests and fuzzers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hullsmith/HullBuilder.h"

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
// every face wound outward (opposite when reversed), a positive volume, and
// every vertex on or under the plane of every face of fair size, within a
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
    Point centre = {0, 0, 0};
    for (uint32_t i = 0; i < o.mVertexCount; ++i) {
        const Point p = VertexAt(o, i);
        size = std::fmax(size, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
        centre = {centre.x + p.x / o.mVertexCount, centre.y + p.y / o.mVertexCount, centre.z + p.z / o.mVertexCount};
    }
    // Tolerances scale with the hull's extent; far from the origin, with the
    // rounding of its coordinates too.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i = 0; i < 3 * o.mVertexCount; ++i) {
        lo[i % 3] = std::fmin(lo[i % 3], o.mVertexData[i]);
        hi[i % 3] = std::fmax(hi[i % 3], o.mVertexData[i]);
    }
    const double extent = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
    const double unit = std::fmax(extent, 1e-9 * size);
    const double tolerance = relativeTolerance * unit;
    int volumeExponent[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        const double reach = std::fmax(std::fabs(lo[axis]), std::fabs(hi[axis]));
        if (reach > 0.0) volumeExponent[axis] = -std::ilogb(reach) - 1;
    }
    double volume = 0.0;
    double volumeError = 0.0;  // bound on the rounding of the volume, before scaling by the unit roundoff
    for (const auto& f : faces) {
        Point a = VertexAt(o, f[0]), b = VertexAt(o, f[1]), c = VertexAt(o, f[2]);
        if (reversed) std::swap(a, c);
        // (b - a) x (c - b) points out of the hull.
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        // Taken about the centre (about the origin, a hull far from it loses
        // its volume to cancellation), with each axis scaled by its own power
        // of two to at most 1, which keeps the volume's sign, so that neither
        // huge, denormal nor lopsided hulls (1e148 on one axis, 1e-96 on
        // another) over- or underflow.
        const auto rel = [&](const Point& p) {
            return Point{std::ldexp(p.x, volumeExponent[0]) - std::ldexp(centre.x, volumeExponent[0]),
                         std::ldexp(p.y, volumeExponent[1]) - std::ldexp(centre.y, volumeExponent[1]),
                         std::ldexp(p.z, volumeExponent[2]) - std::ldexp(centre.z, volumeExponent[2])};
        };
        const Point ra = rel(a), rb = rel(b), rc = rel(c);
        volume += (ra.x * (rb.y * rc.z - rb.z * rc.y) + ra.y * (rb.z * rc.x - rb.x * rc.z) +
                   ra.z * (rb.x * rc.y - rb.y * rc.x)) /
                  6.0;
        volumeError += (std::fabs(ra.x) * (std::fabs(rb.y * rc.z) + std::fabs(rb.z * rc.y)) +
                        std::fabs(ra.y) * (std::fabs(rb.z * rc.x) + std::fabs(rb.x * rc.z)) +
                        std::fabs(ra.z) * (std::fabs(rb.x * rc.y) + std::fabs(rb.y * rc.x))) /
                       6.0;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0.0) continue;  // a sliver has no meaningful plane
        nx /= len, ny /= len, nz /= len;
        const double e1 = std::sqrt(ux * ux + uy * uy + uz * uz), e2 = std::sqrt(vx * vx + vy * vy + vz * vz);
        const double e3 = std::sqrt((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y) + (c.z - a.z) * (c.z - a.z));
        const double altitude = len / std::fmax(e1, std::fmax(e2, e3));
        // A triangle whose corners lie within a few tolerances of one line (a
        // fan sliver between near-collinear corners of a carved polygon, whose
        // corners may each be off the face's plane by the tolerance) has no
        // orientation at that tolerance; the volume still checks the whole.
        if (altitude < 4.0 * tolerance) continue;
        // A triangle whose corners are off a true plane by the tolerance tilts
        // by about tolerance / altitude, so points far from it may be off its
        // plane by that much more (thin fan triangles of a carved polygon are).
        const double allowed = tolerance * (1.0 + 4.0 * unit / altitude);
        const double outward = nx * ((a.x + b.x + c.x) / 3 - centre.x) + ny * ((a.y + b.y + c.y) / 3 - centre.y) +
                               nz * ((a.z + b.z + c.z) / 3 - centre.z);
        if (outward < -allowed) return "face wound inward";
        for (uint32_t i = 0; i < o.mVertexCount; ++i) {
            const Point p = VertexAt(o, i);
            const double d = nx * (p.x - a.x) + ny * (p.y - a.y) + nz * (p.z - a.z);
            if (d > allowed) {
                return "vertex " + std::to_string(i) + " above a face by " + std::to_string(d / unit) +
                       ": not convex or not wound outward";
            }
        }
    }
    // A volume within its rounding error decides nothing: a hull that is
    // thin in some direction (a point at 1e125 beside a unit cloud, a slab
    // 1e-7 thick) may round to zero or below. Only a volume that is zero
    // exactly or negative beyond the error fails.
    volumeError *= 64 * 2.220446049250313e-16;
    if (!(volume > 0.0) && !(volume > -volumeError)) return "no positive volume";
    return "";
}

}  // namespace testing_support
}  // namespace hullsmith

/*
 * Measures a hull's volume, its surface area and how far input points stick out of it, from flat
 * arrays of coordinates, face sizes and vertex numbers. Faces are cut into triangle fans, which
 * give area and volume; their planes then pick out the points that need a closest-point search. A
 * second path decides inside or outside by exact sign tests, against face planes for a solid hull
 * and rim edges for a flat one, and asks for the rounded distance just when a point fails. Both
 * walk the index array by running offset, so the face sizes must add up to its length.
 */
#include "cli/HullMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "exact/Predicates.h"

namespace hullsmith {

namespace {

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }

// The normal first follows the face's winding; MeasureHull turns it outward once the sign of the
// volume is known.
struct Triangle {
    V3 a, b, c;
    V3 normal;  // unit, outward
};

// The point of triangle abc closest to p (Ericson, Real-Time Collision
// Detection, 5.1.5): by the Voronoi region of p among vertices, edges and face.
V3 ClosestPointOnTriangle(V3 p, V3 a, V3 b, V3 c) {
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc is the unscaled weight of c: at or below zero, p projects onto or beyond edge ab. With a
    // (0,0), b (4,0), c (0,4) and p (1,-1), d1 is 4 and d3 is -12, so the result is 4/16 along ab,
    // the point (1,0).
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // For p (1,1,5) over the same triangle, va is 128 and vb and vc are 64, giving (1,1,0). The
    // sum is the squared length of the unscaled normal, zero for a triangle without area, so such
    // triangles must not come here.
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

std::vector<V3> DistinctPoints(const std::vector<double>& points) {
    std::vector<std::array<double, 3>> sorted(points.size() / 3);
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<V3> distinct(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) distinct[i] = {sorted[i][0], sorted[i][1], sorted[i][2]};
    return distinct;
}

}  // namespace

HullMeasures MeasureHull(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                         const std::vector<uint32_t>& faceIndices, const std::vector<double>& points,
                         bool measureOutside) {
    HullMeasures measures;
    const std::vector<V3> distinct = DistinctPoints(points);
    measures.distinctInputs = distinct.size();

    const size_t vertexCount = vertices.size() / 3;
    auto vertex = [&](uint32_t i) { return V3{vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]}; };

    // Faces as triangle fans, measured from the first hull vertex, which keeps
    // the terms of the volume small.
    std::vector<Triangle> triangles;
    double signedVolume6 = 0.0;
    const V3 origin = vertexCount > 0 ? vertex(0) : V3{0, 0, 0};
    size_t at = 0;
    for (const uint32_t size : faceSizes) {
        const uint32_t* face = faceIndices.data() + at;
        // Moved on before the checks, so that a skipped face does not shift the faces after it.
        at += size;
        bool valid = size >= 3;
        for (uint32_t k = 0; k < size && valid; ++k) valid = face[k] < vertexCount;
        if (!valid) continue;
        for (uint32_t k = 1; k + 1 < size; ++k) {
            const V3 a = vertex(face[0]), b = vertex(face[k]), c = vertex(face[k + 1]);
            const V3 n = Cross(b - a, c - a);
            const double doubleArea = Length(n);
            measures.surfaceArea += 0.5 * doubleArea;
            // Six times the signed volume of the tetrahedron from origin to this triangle. Over a
            // closed surface the parts outside the hull cancel.
            signedVolume6 += Dot(a - origin, Cross(b - origin, c - origin));
            // Without area there is no direction to scale to unit length, so such a triangle takes
            // no part in the outside test.
            if (doubleArea > 0) triangles.push_back({a, b, c, n * (1.0 / doubleArea)});
        }
    }
    measures.volume = std::fabs(signedVolume6) / 6.0;
    if (signedVolume6 < 0)
        for (Triangle& t : triangles) t.normal = t.normal * -1.0;
    if (triangles.empty() || !measureOutside) return measures;

    for (const V3& p : distinct) {
        // Inside or on every face plane: inside the hull.
        double rise = -std::numeric_limits<double>::infinity();
        for (const Triangle& t : triangles) rise = std::max(rise, Dot(t.normal, p - t.a));
        if (rise <= 0) continue;
        // Outside a convex hull, the distance to it is the distance to its surface.
        double nearest = std::numeric_limits<double>::infinity();
        for (const Triangle& t : triangles) {
            const V3 d = p - ClosestPointOnTriangle(p, t.a, t.b, t.c);
            // Squared distances are compared, so one square root per outside point is enough.
            nearest = std::min(nearest, Dot(d, d));
        }
        measures.maxOutsideDistance = std::max(measures.maxOutsideDistance, std::sqrt(nearest));
    }
    return measures;
}

double ExactOutsideDistance(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                            const std::vector<uint32_t>& faceIndices, const std::vector<double>& points) {
    const size_t vertexCount = vertices.size() / 3;
    auto at = [&](uint32_t i) { return vertices.data() + 3 * static_cast<size_t>(i); };
    struct Plane {
        exact::PlaneTest test;
        int inside;  // the sign of the hull's side
    };
    std::vector<Plane> planes;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;  // directed edge: +1, its reverse: -1
    size_t first = 0;
    for (const uint32_t size : faceSizes) {
        const uint32_t* face = faceIndices.data() + first;
        first += size;
        Plane plane;
        // The first three corners fix the plane, so each face needs at least three, with vertex
        // numbers in range.
        plane.test.Set(at(face[0]), at(face[1]), at(face[2]));
        plane.inside = 0;
        // The first vertex off the plane tells the inner side, since a convex hull lies on one
        // side of each face. The sign stays 0 when the whole hull is in the plane.
        for (uint32_t v = 0; v < vertexCount && plane.inside == 0; ++v) plane.inside = plane.test.Sign(at(v));
        planes.push_back(plane);
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t a = face[k], b = face[(k + 1) % size];
            // Neighbouring faces run along a shared edge in opposite directions: 2 to 5 adds one
            // to {2,5}, 5 to 2 takes it away, and the edge ends at 0.
            if (a < b) ++edges[{a, b}]; else --edges[{b, a}];
        }
    }
    // A flat hull: its rim is the edges without a reverse; a point is in it
    // when it is in the plane and on the inner side of every rim edge, in a
    // projection that keeps the plane's orientation.
    const bool flat = !planes.empty() && planes[0].inside == 0;
    int u = 0, v = 1, turn = 0;
    if (flat) {
        const double* a = planes[0].test.a;
        const double* b = planes[0].test.b;
        const double* c = planes[0].test.c;
        // Dropping z, y or x leaves the axes (0,1), (2,0) or (1,2), in cyclic order. A projection
        // that squeezes the three corners onto a line gives turn 0 and the next is tried.
        for (const int drop : {2, 1, 0}) {
            u = (drop + 1) % 3;
            v = (drop + 2) % 3;
            turn = exact::Orient2d(a, b, c, u, v);
            if (turn != 0) break;
        }
    }
    std::vector<std::array<double, 3>> corners(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) corners[i] = {at(i)[0] + 0.0, at(i)[1] + 0.0, at(i)[2] + 0.0};
    std::sort(corners.begin(), corners.end());
    bool outside = false;
    for (size_t p = 0; p + 2 < points.size() && !outside; p += 3) {
        const double* q = points.data() + p;
        // A hull vertex is on the hull: its faces hold it.
        const std::array<double, 3> key = {q[0] + 0.0, q[1] + 0.0, q[2] + 0.0};
        if (std::binary_search(corners.begin(), corners.end(), key)) continue;
        if (flat) {
            outside = planes[0].test.Sign(q) != 0;
            for (const auto& e : edges) {
                if (outside || e.second == 0) continue;
                // The sign of the count gives back the direction in which the face ran along the
                // edge; turn then makes the inner side positive.
                const uint32_t from = e.second > 0 ? e.first.first : e.first.second;
                const uint32_t to = e.second > 0 ? e.first.second : e.first.first;
                outside = turn * exact::Orient2d(at(from), at(to), q, u, v) < 0;
            }
        } else {
            for (size_t f = 0; f < planes.size() && !outside; ++f)
                outside = planes[f].test.Sign(q) * planes[f].inside < 0;
        }
    }
    if (!outside) return 0.0;
    // The rounded measure can come to 0 for a point the exact tests put outside; the lower bound
    // keeps the result distinct from "inside".
    return std::max(MeasureHull(vertices, faceSizes, faceIndices, points).maxOutsideDistance,
                    std::numeric_limits<double>::denorm_min());
}

}  // namespace hullsmith

/*
 * Computes a hull's volume, surface area and greatest distance to an input point outside it. Faces
 * are cut into triangles in one pass that also sums area and signed volume; the sign then turns
 * the normals outward. Each distinct input point is tested against the triangle planes, and for
 * those outside, the nearest surface point is searched. The distance part relies on the hull being
 * convex.
 */
#include "cli/HullMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

struct Triangle {
    V3 a, b, c;
    V3 normal;  // unit, outward
};

// The point of triangle abc closest to p (Ericson, Real-Time Collision
// Detection, 5.1.5): by the Voronoi region of p among vertices, edges and face.
V3 ClosestPointOnTriangle(V3 p, V3 a, V3 b, V3 c) {
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    // Both projections are non-positive, so p lies in the corner region of a; the tests at b and c
    // work the same way.
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    // Edge ab. For a (0,0,0), b (4,0,0), c (0,4,0) and p (1,-2,0), d1 is 4, d3 is -12 and vc is
    // -128, so the result is a + ab * 4/16, which is (1,0,0).
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // No corner or edge region took p, so it projects into the face, and the three areas become
    // barycentric weights.
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Sorting brings equal positions together for unique. Equality is exact, with no tolerance, and
// the coordinates must not be NaN, which would break the ordering that sort needs; Run checks this
// beforehand.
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
                         const std::vector<uint32_t>& faceIndices, const std::vector<double>& points) {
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
        // Advanced before the checks, so that a skipped face does not shift the ones after it.
        at += size;
        bool valid = size >= 3;
        for (uint32_t k = 0; k < size && valid; ++k) valid = face[k] < vertexCount;
        if (!valid) continue;
        // A face of five vertices gives the fans (0,1,2), (0,2,3) and (0,3,4).
        for (uint32_t k = 1; k + 1 < size; ++k) {
            const V3 a = vertex(face[0]), b = vertex(face[k]), c = vertex(face[k + 1]);
            const V3 n = Cross(b - a, c - a);
            const double doubleArea = Length(n);
            measures.surfaceArea += 0.5 * doubleArea;
            // Six times the signed volume of the tetrahedron from origin to this triangle. With
            // origin (0,0,0) and corners (1,0,0), (0,1,0), (0,0,1) the term is 1, a volume of 1/6.
            signedVolume6 += Dot(a - origin, Cross(b - origin, c - origin));
            // A triangle without area has no normal, and scaling by 1/0 would spoil the plane
            // tests.
            if (doubleArea > 0) triangles.push_back({a, b, c, n * (1.0 / doubleArea)});
        }
    }
    measures.volume = std::fabs(signedVolume6) / 6.0;
    // A negative sum means the faces are wound inward, so every normal is turned round.
    if (signedVolume6 < 0)
        for (Triangle& t : triangles) t.normal = t.normal * -1.0;
    if (triangles.empty()) return measures;

    for (const V3& p : distinct) {
        // Inside or on every face plane: inside the hull.
        double rise = -std::numeric_limits<double>::infinity();
        // The largest signed plane distance; above zero, p is outside at least one face. It can be
        // less than the true distance near an edge or corner, hence the search below.
        for (const Triangle& t : triangles) rise = std::max(rise, Dot(t.normal, p - t.a));
        if (rise <= 0) continue;
        // Outside a convex hull, the distance to it is the distance to its surface.
        double nearest = std::numeric_limits<double>::infinity();
        for (const Triangle& t : triangles) {
            const V3 d = p - ClosestPointOnTriangle(p, t.a, t.b, t.c);
            // Squared distances are compared, so one square root per point is enough.
            nearest = std::min(nearest, Dot(d, d));
        }
        measures.maxOutsideDistance = std::max(measures.maxOutsideDistance, std::sqrt(nearest));
    }
    return measures;
}

}  // namespace hullsmith

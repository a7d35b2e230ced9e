// Double-precision vector, matrix and plane types with the geometric
// predicates the hull growth and the plane carving rest on.
//
// Every expression keeps its written order of operations (a dot product is
// x*x' + y*y' + z*z' from the left, a scaling forms the reciprocal once), so
// that every build computes bit-identical results.
#pragma once

#include <cmath>

#include "hullsmith/Vector3.h"

namespace hullsmith {

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(const Vector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(double s, const Vector3& a) { return {s * a.x, s * a.y, s * a.z}; }

inline double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double Length(const Vector3& v) { return std::sqrt(Dot(v, v)); }

// Coordinate axis of v: 0 for x, 1 for y, 2 for z.
inline double Coordinate(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Widens the box lo..hi to take in p, axis by axis (strict comparisons, so a
// coordinate that is not a number never moves a bound).
inline void GrowBounds(Vector3& lo, Vector3& hi, const Vector3& p) {
    if (p.x < lo.x) lo.x = p.x;
    if (p.x > hi.x) hi.x = p.x;
    if (p.y < lo.y) lo.y = p.y;
    if (p.y > hi.y) hi.y = p.y;
    if (p.z < lo.z) lo.z = p.z;
    if (p.z > hi.z) hi.z = p.z;
}

// Writes one line of the library's diagnostics to the caller's sink
// (SetDiagnosticSink), standard output by default.
void Diagnose(const char* line);

// The zero vector's lot in Normalize: the message, and the zero vector.
Vector3 NormalizeZero(const Vector3& v);

// Unit vector along v. A zero vector writes "Cant normalize ZERO vector" to
// the diagnostics and comes back as the zero vector.
inline Vector3 Normalize(const Vector3& v) {
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len == 0.0) return NormalizeZero(v);
    const double inv = 1.0 / len;
    return v * inv;
}

struct Matrix3 {
    Vector3 rows[3];
};

inline Matrix3 Transpose(const Matrix3& m) {
    const Vector3* r = m.rows;
    return {{{r[0].x, r[1].x, r[2].x}, {r[0].y, r[1].y, r[2].y}, {r[0].z, r[1].z, r[2].z}}};
}

// No singularity test: a zero determinant gives non-finite elements.
inline Matrix3 Inverse(const Matrix3& m) {
    const Vector3* r = m.rows;
    const double det = r[0].x * r[1].y * r[2].z + r[0].y * r[1].z * r[2].x + r[0].z * r[1].x * r[2].y -
                       r[0].x * r[1].z * r[2].y - r[0].y * r[1].x * r[2].z - r[0].z * r[1].y * r[2].x;
    const double inv = 1.0 / det;
    Matrix3 result;
    double* column[3][3] = {
        {&result.rows[0].x, &result.rows[1].x, &result.rows[2].x},
        {&result.rows[0].y, &result.rows[1].y, &result.rows[2].y},
        {&result.rows[0].z, &result.rows[1].z, &result.rows[2].z},
    };
    for (int c = 0; c < 3; ++c) {
        const Vector3 v = Cross(r[(c + 1) % 3], r[(c + 2) % 3]) * inv;
        *column[c][0] = v.x;
        *column[c][1] = v.y;
        *column[c][2] = v.z;
    }
    return result;
}

// Points p on the plane satisfy Dot(normal, p) + dist == 0; positive is outside.
struct Plane {
    Vector3 normal;
    double dist;
};

// The point common to three planes (non-finite for dependent normals).
inline Vector3 PlaneIntersection3(const Plane& a, const Plane& b, const Plane& c) {
    const Matrix3 n = {{a.normal, b.normal, c.normal}};
    const Matrix3 w = Inverse(Transpose(n));
    return -(w.rows[0] * a.dist + w.rows[1] * b.dist + w.rows[2] * c.dist);
}

// Unit normal of p0, p1, p2 by the right-hand rule; (1, 0, 0) when degenerate.
inline Vector3 TriangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3 n = Cross(p1 - p0, p2 - p1);
    const double len = Length(n);
    if (len == 0.0) return {1.0, 0.0, 0.0};
    const double inv = 1.0 / len;
    return n * inv;
}

// A unit vector perpendicular to v.
Vector3 Orthogonal(const Vector3& v);

// True when p lies strictly more than epsilon above the plane of the triangle.
bool AboveTriangle(const Vector3* points, int i0, int i1, int i2, const Vector3& p, double epsilon);

// AboveTriangle's very answer, mostly without its square root, for the
// growth's sweeps over all triangles. Requires extent to bound the distance
// between p and the triangle's first corner (the cloud's bounding-box
// diagonal does); it falls back to AboveTriangle itself when epsilon is
// below 1e-7 of extent, the extent is extreme or the triangle degenerate.
bool AboveTriangleQuick(const Vector3* points, int i0, int i1, int i2, const Vector3& p, double epsilon, double extent);

// How far apart the squares below must lie to settle the comparison.
constexpr double kSettleMargin = 1e-6;

// (epsilon |c|)^2, the square that Dot(c, p - a)^2 is compared with, or -1
// when the squares cannot settle the comparison.
inline double SettleLimit(const Vector3& c, double epsilon, double extent) {
    const bool settles = extent >= 1e-40 && extent <= 1e40 && epsilon >= 1e-7 * extent && epsilon <= extent;
    if (!settles) return -1.0;
    const double cc = Dot(c, c);
    // A degenerate triangle has TriangleNormal's fallback normal; a tiny
    // one leaves the squares to underflow.
    const double limit2 = epsilon * epsilon * cc;
    if (!(cc > 0.0 && limit2 >= 1e-290)) return -1.0;
    return limit2;
}

// AboveTriangleQuick's quick part, for a caller that keeps the triangle's
// cross product c = Cross(p1 - p0, p2 - p1) and its first corner a = p0:
// 1 when p is above, 0 when not, -1 when only AboveTriangle can tell.
// Inline: the growth's sweeps call it for every live triangle.
// The same from SettleLimit's square, for a caller that keeps it.
inline int AboveTriangleSettledBy(const Vector3& a, const Vector3& c, const Vector3& p, double limit2) {
    if (limit2 < 0.0) return -1;
    const double along = Dot(c, p - a);
    if (!(along > 0.0)) return 0;
    const double along2 = along * along;
    if (along2 < limit2 * (1.0 - kSettleMargin)) return 0;
    if (along2 > limit2 * (1.0 + kSettleMargin)) return 1;
    return -1;
}

inline int AboveTriangleSettled(const Vector3& a, const Vector3& c, const Vector3& p, double epsilon, double extent) {
    return AboveTriangleSettledBy(a, c, p, SettleLimit(c, epsilon, extent));
}

// True when the four points span a volume.
bool HasVolume(const Vector3* points, int i0, int i1, int i2, int i3);

// Four times the squared area of triangle a, b, c.
double TwiceAreaSquared(const Vector3& a, const Vector3& b, const Vector3& c);

}  // namespace hullsmith

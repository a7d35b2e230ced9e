#include "base/Vector3.h"

#include <cmath>
#include <cstdio>

#include "hullsmith/HullBuilder.h"

namespace hullsmith {

namespace {
// Single-precision literals widened to double.
constexpr double kZeroLengthFallback = double(0.1f);
constexpr double kVolumeEpsilon = double(1e-20f);
}  // namespace

namespace {
DiagnosticSink gDiagnosticSink = nullptr;
void* gDiagnosticContext = nullptr;
}  // namespace

void SetDiagnosticSink(DiagnosticSink sink, void* context) {
    gDiagnosticSink = sink;
    gDiagnosticContext = context;
}

void Diagnose(const char* line) {
    if (gDiagnosticSink != nullptr)
        gDiagnosticSink(gDiagnosticContext, line);
    else
        std::fputs(line, stdout);
}

Vector3 NormalizeZero(const Vector3& v) {
    Diagnose("Cant normalize ZERO vector\n");
    const double inv = 1.0 / kZeroLengthFallback;
    return v * inv;
}

Vector3 Orthogonal(const Vector3& v) {
    const Vector3 a = Cross(v, Vector3{0.0, 0.0, 1.0});
    const Vector3 b = Cross(v, Vector3{0.0, 1.0, 0.0});
    return Normalize(Length(b) < Length(a) ? a : b);
}

bool AboveTriangle(const Vector3* points, int i0, int i1, int i2, const Vector3& p, double epsilon) {
    const Vector3 n = TriangleNormal(points[i0], points[i1], points[i2]);
    return Dot(n, p - points[i0]) > epsilon;
}

// With c the cross product TriangleNormal normalises and d = p - first
// corner, AboveTriangle compares Dot(c / |c|, d), rounded, with epsilon. Its
// rounding is below 3e-15 |d| and that of Dot(c, d) below 1e-15 |c| |d|, so
// Dot(c, d) <= 0, or Dot(c, d)^2 on either side of (epsilon |c|)^2 by a
// factor 1e-6, settles the comparison whenever epsilon >= 1e-7 extent and
// |d| <= extent (1e-7 x 5e-7 is far above 3e-15). The squares stay finite
// for extents within 1e-40..1e40, and far from the subnormals while
// (epsilon |c|)^2 is.
bool AboveTriangleQuick(const Vector3* points, int i0, int i1, int i2, const Vector3& p, double epsilon,
                        double extent) {
    const Vector3& a = points[i0];
    const int settled = AboveTriangleSettled(a, Cross(points[i1] - a, points[i2] - points[i1]), p, epsilon, extent);
    return settled >= 0 ? settled == 1 : AboveTriangle(points, i0, i1, i2, p, epsilon);
}

bool HasVolume(const Vector3* points, int i0, int i1, int i2, int i3) {
    const Vector3 n = Cross(points[i1] - points[i0], points[i2] - points[i0]);
    if (Length(n) < kVolumeEpsilon) return false;
    const Vector3 u = Normalize(n);
    const double s = Dot(points[i3] - points[i0], u);
    return s > kVolumeEpsilon || s < -kVolumeEpsilon;
}

double TwiceAreaSquared(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = Cross(a - b, c - a);
    return Dot(n, n);
}

}  // namespace hullsmith

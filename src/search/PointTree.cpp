// The point tree: Morton order, an octree over it, and node bounds fitted
// to the points (a disc for a patch of surface, a ball for a lump).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Counters.h"
#include "base/FastPaths.h"
#include "base/LargePages.h"
#include "base/RadixCounts.h"
#include "base/Threads.h"
#include "search/PointSearch.h"
#include "search/SearchInternal.h"

namespace hullsmith {
namespace point_search {

namespace {
constexpr int kLeafSize = 48;
constexpr int kGridLevels = 10;  // bits per axis of the Morton codes
constexpr int kRadixBits = 10;
constexpr uint32_t kRadixDigits = 1u << kRadixBits;
constexpr int kRadixPasses = 3 * kGridLevels / kRadixBits;
// How far ahead of the leaf being fitted its successors' points are fetched.
constexpr int32_t kPrefetchAhead = 4 * kLeafSize;

// 10 bits spread out to every third bit: bit k moves to bit 3k.
struct SpreadTable {
    uint32_t bits[1024];
    constexpr SpreadTable() : bits() {
        for (uint32_t v = 0; v < 1024; ++v) {
            uint32_t spread = 0;
            for (int k = 0; k < kGridLevels; ++k) spread |= ((v >> k) & 1u) << (3 * k);
            bits[v] = spread;
        }
    }
};
constexpr SpreadTable kSpread;

#if !HULLSMITH_SSE2
uint32_t Quantise(double value, double lo, double scale) {
    const double q = (value - lo) * scale;
    if (!(q > 0.0)) return 0;
    if (q >= 1023.0) return 1023;
    return static_cast<uint32_t>(q);
}
#endif

// The cell of p on the grid, its 10 bits per axis interleaved: x in bit 0, y in bit 1, z in bit 2, ...
uint32_t MortonCode(const PointSearch& s, const Vector3& p) {
#if HULLSMITH_SSE2
    // Quantise's clamps without branches: max(q, 0) is q > 0 ? q : 0 and
    // min(q, 1023) is q < 1023 ? q : 1023, then truncated; x and y side by side.
    const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(1023.0);
    const __m128d qXY = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(&p.x), _mm_loadu_pd(&s.gridLow.x)),
                                   _mm_loadu_pd(&s.gridScale.x));
    const __m128i cellXY = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(qXY, zero), top));
    const __m128d qZ = _mm_set_sd((p.z - s.gridLow.z) * s.gridScale.z);
    const uint32_t cellZ = static_cast<uint32_t>(_mm_cvttsd_si32(_mm_min_sd(_mm_max_sd(qZ, zero), top)));
    const uint32_t cellX = static_cast<uint32_t>(_mm_cvtsi128_si32(cellXY));
    const uint32_t cellY = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(cellXY, 1)));
    return kSpread.bits[cellX] | (kSpread.bits[cellY] << 1) | (kSpread.bits[cellZ] << 2);
#else
    return kSpread.bits[Quantise(p.x, s.gridLow.x, s.gridScale.x)] |
           (kSpread.bits[Quantise(p.y, s.gridLow.y, s.gridScale.y)] << 1) |
           (kSpread.bits[Quantise(p.z, s.gridLow.z, s.gridScale.z)] << 2);
#endif
}

constexpr double kWiden = 1.0 + 1e-10;

// The nearest float at or above v >= 0 (infinity beyond the float range):
// the box's half sizes are bounds, so they may only grow.
float FloatAbove(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, HUGE_VALF);
    return f;
}

void SetHalf(PointSearchNode& node, const Vector3& half) {
    node.half[0] = FloatAbove(half.x);
    node.half[1] = FloatAbove(half.y);
    node.half[2] = FloatAbove(half.z);
}

// Unit vector along v, or (0, 0, 1) for a zero or non-finite one (no console line).
Vector3 UnitOr(const Vector3& v) {
    const double len = std::sqrt(Dot(v, v));
    if (!(len > 0.0) || !std::isfinite(len)) return {0.0, 0.0, 1.0};
    const double inv = 1.0 / len;
    return v * inv;
}

// The direction in which points spread least, from their second moments
// about their mean. For a patch of a surface: the dominant eigenvector of
// the adjugate of the covariance C (eigenvalues l2 l3, l1 l3 and l1 l2 for
// l1 >= l2 >= l3 those of C), from its largest column by two power steps.
// Powers of trace(C) I - C part l1 + l2 from l1 + l3 only, hardly a step
// for a long thin patch: such a leaf of a dense sphere came out tilted by a
// third of a radian, with the bounds of a lump. The moments are scaled by
// the trace first, so that the products neither overflow nor vanish. Points
// along a line (the adjugate vanishes) take the powers of trace(C) I - C,
// which reach a direction across the line.
Vector3 FlattestDirection(double xx, double xy, double xz, double yy, double yz, double zz) {
    const double trace = xx + yy + zz;
    if (trace > 0.0 && std::isfinite(trace)) {
        const double inv = 1.0 / trace;
        const double a = xx * inv, b = xy * inv, c = xz * inv, d = yy * inv, e = yz * inv, f = zz * inv;
        const double adj[3][3] = {{d * f - e * e, c * e - b * f, b * e - c * d},
                                  {c * e - b * f, a * f - c * c, b * c - a * e},
                                  {b * e - c * d, b * c - a * e, a * d - b * b}};
        const int k = adj[0][0] >= adj[1][1] && adj[0][0] >= adj[2][2] ? 0 : (adj[1][1] >= adj[2][2] ? 1 : 2);
        if (adj[k][k] > 1e-9) {
            Vector3 v = {adj[0][k], adj[1][k], adj[2][k]};
            for (int step = 0; step < 2; ++step) {
                v = UnitOr(v);
                v = {adj[0][0] * v.x + adj[0][1] * v.y + adj[0][2] * v.z,
                     adj[1][0] * v.x + adj[1][1] * v.y + adj[1][2] * v.z,
                     adj[2][0] * v.x + adj[2][1] * v.y + adj[2][2] * v.z};
            }
            return UnitOr(v);
        }
    }
    const double m[3][3] = {{trace - xx, -xy, -xz}, {-xy, trace - yy, -yz}, {-xz, -yz, trace - zz}};
    // Start from the axis of least spread.
    Vector3 v = xx <= yy && xx <= zz ? Vector3{1, 0, 0} : (yy <= zz ? Vector3{0, 1, 0} : Vector3{0, 0, 1});
    // Any axis gives valid bounds, so an axis lost to under- or overflow
    // (UnitOr's fallback) only loosens them.
    for (int k = 0; k < 4; ++k) {
        v = {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
             m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    return UnitOr(v);
}

// No shell: an infinite radius makes its bound infinite (or not a number
// where the cone term is 0), which never wins the least of the bounds.
void ClearShell(PointSearchNode& node) {
    node.shellOffset = 0.0;
    node.shellRadius = HUGE_VAL;
    node.shellCos = 1.0;
    node.shellSin = 1.0;
    node.shellInner = 0.0;
}

// A shell pays where the cone is narrow, and its bound is only rounded as
// the node bounds are while S stays within a few times the cloud's size.
constexpr double kShellMostAngle = 1.2;     // radians
constexpr double kShellAngleMargin = 1e-9;  // radians, far above the rounding of the angles
constexpr double kShellFarthest = 16.0;     // times the cloud's magnitude
constexpr double kShellCosMargin = 1e-12;
constexpr double kShellSpreadShare = 0.5;  // of the disc's thickness across the shell's axis
constexpr int32_t kShellSample = 64;       // leaves

// The cosine (rounded down) and sine (rounded up) of a cone's half angle.
void SetShellCone(PointSearchNode& node, double angle) {
    node.shellCos = std::cos(angle) - kShellCosMargin;
    node.shellSin = std::sin(angle) + kShellCosMargin;
}

// The node takes the shell about centre - offset axis: the axis, the disc's
// thickness across it, the outer and inner radii (widened) and the cone.
void AdoptShell(PointSearchNode& node, const Vector3& axis, double thickness, double offset, double farthest,
                double nearest, double angle, double slack) {
    node.axis = axis;
    node.thickness = thickness * kWiden + slack;
    node.shellOffset = offset;
    node.shellRadius = farthest * kWiden + slack;
    node.shellInner = nearest / kWiden - slack;
    SetShellCone(node, angle);
}

// Whether offset puts the shell centre where its bound stays sound and useful.
bool ShellOffsetFits(double offset, double span, double magnitude) {
    return offset > 0.5 * span && offset < kShellFarthest * magnitude && std::isfinite(offset);
}

// The centre of the sphere through the points in the least-squares sense of
// |p - s|^2 = k: with d the points less an origin, C their covariance and
// b the covariance of d with |d|^2, C (s - origin) = b / 2. False for a
// flat patch (C nearly singular: the sphere is far off or undefined).
bool SphereCentre(const double moments[6], const Vector3& bMoments, Vector3& centre) {
    // Scaled by the trace, so that the products neither overflow nor vanish.
    const double trace = moments[0] + moments[3] + moments[5];
    if (!(trace > 0.0) || !std::isfinite(trace)) return false;
    const double inv = 1.0 / trace;
    double c[6];  // xx, xy, xz, yy, yz, zz
    for (int k = 0; k < 6; ++k) c[k] = moments[k] * inv;
    const Vector3 b = bMoments * inv;
    const double a00 = c[3] * c[5] - c[4] * c[4], a01 = c[2] * c[4] - c[1] * c[5], a02 = c[1] * c[4] - c[2] * c[3];
    const double a11 = c[0] * c[5] - c[2] * c[2], a12 = c[1] * c[2] - c[0] * c[4], a22 = c[0] * c[3] - c[1] * c[1];
    const double det = c[0] * a00 + c[1] * a01 + c[2] * a02;
    if (!(det > 1e-9) || !std::isfinite(det)) return false;
    const double half = 0.5 / det;
    centre = {(a00 * b.x + a01 * b.y + a02 * b.z) * half, (a01 * b.x + a11 * b.y + a12 * b.z) * half,
              (a02 * b.x + a12 * b.y + a22 * b.z) * half};
    return IsFinite(centre);
}

#if HULLSMITH_SSE2
// The low and high doubles of v.
inline double LowLane(__m128d v) { return _mm_cvtsd_f64(v); }
inline double HighLane(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
// (a.x b.x + a.y b.y) + a.z b.z for two points side by side, as Dot rounds it.
inline __m128d LaneDot(__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
}
#endif

// The leaf's points are copied out once, with their box and their moments
// about the first of them (near enough to keep the sums from cancelling),
// so that the bounds passes read them from the cache. The sums go point by
// point in the plain order (two of them side by side in lanes); the
// greatest and least values of the later passes take two points at a time,
// which gives the same values in any order.
void FitLeaf(PointSearchNode& node, const Vector3* points, const int32_t* order, double slack, double magnitude,
             bool shells) {
    // Side by side, with room for a copy of the last point past an odd count
    // (a repeated point changes no greatest or least value).
    alignas(16) double xs[kLeafSize + 1], ys[kLeafSize + 1], zs[kLeafSize + 1];
    const int32_t count = node.end - node.begin;
    const int32_t* at = order + node.begin;
    const Vector3 origin = points[at[0]];
    Vector3 lo = origin, hi = origin;
    int32_t minIndex = at[0];
    double sx = 0, sy = 0, sz = 0, xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    // The sums of d |d|^2 for the sphere's fit, in units of the cloud's
    // magnitude (cubes of the coordinates could overflow).
    const double unit = magnitude > 0.0 ? 1.0 / magnitude : 1.0;
    Vector3 dr = {0.0, 0.0, 0.0};
#if HULLSMITH_SSE2
    {
        const __m128d originXY = _mm_set_pd(origin.y, origin.x);
        const __m128d unitXY = _mm_set1_pd(unit);
        const __m128d one = _mm_set_sd(1.0);
        __m128d sXY = _mm_setzero_pd(), sZzz = _mm_setzero_pd(), sXxYy = _mm_setzero_pd(),
                sXyYz = _mm_setzero_pd(), rXY = _mm_setzero_pd();
        double drz = 0.0;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = at[k];
            const Vector3 p = points[i];
            xs[k] = p.x;
            ys[k] = p.y;
            zs[k] = p.z;
            GrowBounds(lo, hi, p);
            if (i < minIndex) minIndex = i;
            const __m128d dXY = _mm_sub_pd(_mm_loadu_pd(&p.x), originXY);
            const double dz = p.z - origin.z;
            const __m128d dZ = _mm_set1_pd(dz);
            sXY = _mm_add_pd(sXY, dXY);
            // (sz, zz) += (dz, dz dz): dz times 1 is dz exactly.
            sZzz = _mm_add_pd(sZzz, _mm_mul_pd(dZ, _mm_move_sd(dZ, one)));
            sXxYy = _mm_add_pd(sXxYy, _mm_mul_pd(dXY, dXY));
            // (xy, yz) += (dx dy, dy dz).
            sXyYz = _mm_add_pd(sXyYz, _mm_mul_pd(dXY, _mm_shuffle_pd(dXY, dZ, 1)));
            xz += LowLane(dXY) * dz;
            if (shells) {
                const __m128d uXY = _mm_mul_pd(dXY, unitXY);
                const double uz = dz * unit;
                const __m128d u2 = _mm_mul_pd(uXY, uXY);
                const double length2 = (LowLane(u2) + HighLane(u2)) + uz * uz;
                rXY = _mm_add_pd(rXY, _mm_mul_pd(uXY, _mm_set1_pd(length2)));
                drz += uz * length2;
            }
        }
        sx = LowLane(sXY);
        sy = HighLane(sXY);
        sz = LowLane(sZzz);
        zz = HighLane(sZzz);
        xx = LowLane(sXxYy);
        yy = HighLane(sXxYy);
        xy = LowLane(sXyYz);
        yz = HighLane(sXyYz);
        dr = {LowLane(rXY), HighLane(rXY), drz};
    }
#else
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = at[k];
        const Vector3 p = points[i];
        xs[k] = p.x;
        ys[k] = p.y;
        zs[k] = p.z;
        GrowBounds(lo, hi, p);
        if (i < minIndex) minIndex = i;
        const Vector3 d = p - origin;
        sx += d.x;
        sy += d.y;
        sz += d.z;
        xx += d.x * d.x;
        xy += d.x * d.y;
        xz += d.x * d.z;
        yy += d.y * d.y;
        yz += d.y * d.z;
        zz += d.z * d.z;
        if (shells) {
            const Vector3 du = d * unit;
            dr = dr + du * Dot(du, du);
        }
    }
#endif
    xs[count] = xs[count - 1];
    ys[count] = ys[count - 1];
    zs[count] = zs[count - 1];
    node.minIndex = minIndex;
    node.centre = lo + (hi - lo) * 0.5;
    const double inv = 1.0 / count;
    const double cov[6] = {xx - sx * sx * inv, xy - sx * sy * inv, xz - sx * sz * inv,
                           yy - sy * sy * inv, yz - sy * sz * inv, zz - sz * sz * inv};
    const Vector3 flattest = FlattestDirection(cov[0], cov[1], cov[2], cov[3], cov[4], cov[5]);
    node.axis = flattest;
    ClearShell(node);
    SetHalf(node, {Larger(node.centre.x - lo.x, hi.x - node.centre.x) * kWiden + slack,
                   Larger(node.centre.y - lo.y, hi.y - node.centre.y) * kWiden + slack,
                   Larger(node.centre.z - lo.z, hi.z - node.centre.z) * kWiden + slack});
    // A curved patch: the shell's axis runs from the fitted sphere's centre
    // through the node's centre.
    Vector3 sphere;
    const double unit2 = unit * unit;
    const double r2 = (xx + yy + zz) * unit2;
    const Vector3 b = {dr.x - sx * unit * r2 * inv, dr.y - sy * unit * r2 * inv, dr.z - sz * unit * r2 * inv};
    double covUnits[6];
    for (int k = 0; k < 6; ++k) covUnits[k] = cov[k] * unit2;
    const double span = std::sqrt(Dot(hi - lo, hi - lo));
    bool shell = shells && count >= 8 && SphereCentre(covUnits, b, sphere);
    Vector3 radial = flattest;
    double offset = 0.0;
    if (shell) {
        const Vector3 out = node.centre - (origin + sphere * (magnitude > 0.0 ? magnitude : 1.0));
        offset = std::sqrt(Dot(out, out));
        shell = ShellOffsetFits(offset, span, magnitude);
        radial = UnitOr(out);
    }
    // sqrt is monotonic, so the root of the largest square is the largest
    // distance. The widest angle from the shell's axis goes by its tangent,
    // which rounds evenly near 0 (a cosine near 1 does not).
    double radiusSquared = 0.0, thickness = 0.0, radialThickness = 0.0;
    const Vector3 c = node.centre;
#if HULLSMITH_SSE2
    {
        const __m128d cx = _mm_set1_pd(c.x), cy = _mm_set1_pd(c.y), cz = _mm_set1_pd(c.z);
        const __m128d fx = _mm_set1_pd(flattest.x), fy = _mm_set1_pd(flattest.y), fz = _mm_set1_pd(flattest.z);
        const __m128d rx = _mm_set1_pd(radial.x), ry = _mm_set1_pd(radial.y), rz = _mm_set1_pd(radial.z);
        const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set_epi32(0x7fffffff, -1, 0x7fffffff, -1));
        __m128d most2 = _mm_setzero_pd(), mostT = _mm_setzero_pd(), mostR = _mm_setzero_pd();
        for (int32_t k = 0; k < count; k += 2) {
            const __m128d dx = _mm_sub_pd(_mm_load_pd(xs + k), cx);
            const __m128d dy = _mm_sub_pd(_mm_load_pd(ys + k), cy);
            const __m128d dz = _mm_sub_pd(_mm_load_pd(zs + k), cz);
            // Larger(most, v) is v > most ? v : most, which is what max gives for (v, most).
            most2 = _mm_max_pd(LaneDot(dx, dy, dz, dx, dy, dz), most2);
            mostT = _mm_max_pd(_mm_and_pd(LaneDot(dx, dy, dz, fx, fy, fz), magnitudeMask), mostT);
            if (shell) mostR = _mm_max_pd(_mm_and_pd(LaneDot(dx, dy, dz, rx, ry, rz), magnitudeMask), mostR);
        }
        radiusSquared = Larger(LowLane(most2), HighLane(most2));
        thickness = Larger(LowLane(mostT), HighLane(mostT));
        radialThickness = Larger(LowLane(mostR), HighLane(mostR));
    }
#else
    for (int32_t k = 0; k < count; ++k) {
        const Vector3 d = Vector3{xs[k], ys[k], zs[k]} - c;
        radiusSquared = Larger(radiusSquared, Dot(d, d));
        thickness = Larger(thickness, std::fabs(Dot(d, flattest)));
        if (shell) radialThickness = Larger(radialThickness, std::fabs(Dot(d, radial)));
    }
#endif
    node.radius = std::sqrt(radiusSquared) * kWiden + slack;
    node.thickness = thickness * kWiden + slack;
    if (!shell) return;
    const Vector3 centre = node.centre - radial * offset;
    double farthest = 0.0, nearest = HUGE_VAL, widest = 0.0;
    bool ahead = true;
#if HULLSMITH_SSE2
    {
        const __m128d sx2 = _mm_set1_pd(centre.x), sy2 = _mm_set1_pd(centre.y), sz2 = _mm_set1_pd(centre.z);
        const __m128d rx = _mm_set1_pd(radial.x), ry = _mm_set1_pd(radial.y), rz = _mm_set1_pd(radial.z);
        __m128d most = _mm_setzero_pd(), least = _mm_set1_pd(HUGE_VAL), wide = _mm_setzero_pd();
        __m128d front = _mm_castsi128_pd(_mm_set1_epi32(-1));
        const __m128d zero = _mm_setzero_pd();
        for (int32_t k = 0; k < count; k += 2) {
            const __m128d ex = _mm_sub_pd(_mm_load_pd(xs + k), sx2);
            const __m128d ey = _mm_sub_pd(_mm_load_pd(ys + k), sy2);
            const __m128d ez = _mm_sub_pd(_mm_load_pd(zs + k), sz2);
            const __m128d length2 = LaneDot(ex, ey, ez, ex, ey, ez);
            most = _mm_max_pd(length2, most);
            // length2 < nearest ? length2 : nearest.
            least = _mm_min_pd(length2, least);
            const __m128d along = LaneDot(ex, ey, ez, rx, ry, rz);
            // Cross(e, radial).
            const __m128d sideX = _mm_sub_pd(_mm_mul_pd(ey, rz), _mm_mul_pd(ez, ry));
            const __m128d sideY = _mm_sub_pd(_mm_mul_pd(ez, rx), _mm_mul_pd(ex, rz));
            const __m128d sideZ = _mm_sub_pd(_mm_mul_pd(ex, ry), _mm_mul_pd(ey, rx));
            front = _mm_and_pd(front, _mm_cmpgt_pd(along, zero));
            wide = _mm_max_pd(_mm_div_pd(LaneDot(sideX, sideY, sideZ, sideX, sideY, sideZ), _mm_mul_pd(along, along)),
                              wide);
        }
        farthest = Larger(LowLane(most), HighLane(most));
        nearest = LowLane(least) < HighLane(least) ? LowLane(least) : HighLane(least);
        widest = Larger(LowLane(wide), HighLane(wide));
        ahead = _mm_movemask_pd(front) == 3;
    }
#else
    for (int32_t k = 0; k < count; ++k) {
        const Vector3 e = Vector3{xs[k], ys[k], zs[k]} - centre;
        const double length2 = Dot(e, e);
        farthest = Larger(farthest, length2);
        if (length2 < nearest) nearest = length2;
        const double along = Dot(e, radial);
        const Vector3 side = Cross(e, radial);
        ahead = ahead && along > 0.0;
        widest = Larger(widest, Dot(side, side) / (along * along));
    }
#endif
    farthest = std::sqrt(farthest);
    nearest = std::sqrt(nearest);
    const double angle = std::atan(std::sqrt(widest)) + kShellAngleMargin;
    // Worth it only where the sphere explains most of the patch's thickness
    // (not a noisy scan's), as a narrow cone.
    if (!ahead || !(nearest > 0.0) || !(angle < kShellMostAngle) ||
        !(farthest - nearest <= kShellSpreadShare * radialThickness))
        return;
    AdoptShell(node, radial, radialThickness, offset, farthest, nearest, angle, slack);
}

// A node holding the points of its children: for p in child k with centre
// ck, Dot(p - c, axis) = Dot(ck - c, axis) + Dot(p - ck, axis - mu axis_k) +
// mu Dot(p - ck, axis_k), bounded by the child's radius and thickness.
void FitChildren(PointSearchNode& node, const PointSearchNode* kids, int count, double slack, double magnitude,
                 bool shells) {
    node.minIndex = kids[0].minIndex;
    Vector3 lo = kids[0].centre, hi = lo;
    Vector3 axis = {0.0, 0.0, 0.0};
    // The children's shell centres, when all of them have a shell.
    Vector3 sphere = {0.0, 0.0, 0.0};
    bool shell = shells;
    for (int k = 0; k < count; ++k) {
        const PointSearchNode& kid = kids[k];
        if (kid.minIndex < node.minIndex) node.minIndex = kid.minIndex;
        const Vector3& c = kid.centre;
        GrowBounds(lo, hi, c);
        axis = Dot(axis, kid.axis) >= 0.0 ? axis + kid.axis : axis - kid.axis;
        shell = shell && std::isfinite(kid.shellRadius);
        sphere = sphere + (kid.centre - kid.axis * kid.shellOffset);
    }
    node.centre = lo + (hi - lo) * 0.5;
    const Vector3 summed = UnitOr(axis);
    node.axis = summed;
    ClearShell(node);
    Vector3 radial = summed;
    double shellOffset = 0.0;
    if (shell) {
        sphere = sphere * (1.0 / count);
        const Vector3 out = node.centre - sphere;
        shellOffset = std::sqrt(Dot(out, out));
        shell = ShellOffsetFits(shellOffset, std::sqrt(Dot(hi - lo, hi - lo)), magnitude);
        radial = UnitOr(out);
    }
    // The thickness across either axis: the shell's is taken with the shell.
    auto thicknessAcross = [&](const Vector3& a) {
        double most = 0.0;
        for (int k = 0; k < count; ++k) {
            const PointSearchNode& kid = kids[k];
            const Vector3 offset = kid.centre - node.centre;
            const double mu = Dot(a, kid.axis);
            const Vector3 rest = a - kid.axis * mu;
            const double tilt = std::sqrt(Dot(rest, rest)) + 1e-15;
            most = Larger(most, std::fabs(Dot(offset, a)) * kWiden + kid.radius * tilt * kWiden +
                                    std::fabs(mu) * kid.thickness * kWiden);
        }
        return most;
    };
    double radius = 0.0;
    Vector3 half = {0.0, 0.0, 0.0};
    for (int k = 0; k < count; ++k) {
        const PointSearchNode& kid = kids[k];
        const Vector3 offset = kid.centre - node.centre;
        half = {Larger(half.x, std::fabs(offset.x) * kWiden + kid.half[0]),
                Larger(half.y, std::fabs(offset.y) * kWiden + kid.half[1]),
                Larger(half.z, std::fabs(offset.z) * kWiden + kid.half[2])};
        radius = Larger(radius, std::sqrt(Dot(offset, offset)) * kWiden + kid.radius);
    }
    node.radius = radius * kWiden + slack;
    node.thickness = thicknessAcross(summed) * kWiden + slack;
    SetHalf(node, {half.x * kWiden + slack, half.y * kWiden + slack, half.z * kWiden + slack});
    if (!shell) return;
    // A child's points lie at p = S_k + t u with t from its inner to its
    // outer radius and u in its cone. Seen from this node's centre S, with
    // e = S_k - S: |p - S| <= |e| + outer, >= inner - |e|, and p - S = t u + e
    // turns from u by at most asin(|e| / t), u from this axis by at most the
    // angle between the axes plus the child's half angle.
    const Vector3 centre = node.centre - radial * shellOffset;
    double farthest = 0.0, nearest = HUGE_VAL, widest = 0.0;
    for (int k = 0; k < count; ++k) {
        const PointSearchNode& kid = kids[k];
        const Vector3 e = (kid.centre - kid.axis * kid.shellOffset) - centre;
        const double apart = std::sqrt(Dot(e, e)) * kWiden + slack;
        if (!(apart < 0.5 * kid.shellInner)) return;
        farthest = Larger(farthest, kid.shellRadius + apart);
        const double inner = kid.shellInner - apart;
        if (inner < nearest) nearest = inner;
        const Vector3 side = Cross(radial, kid.axis);
        const double turn = std::atan2(std::sqrt(Dot(side, side)), Dot(radial, kid.axis)) +
                            std::atan2(kid.shellSin, kid.shellCos) + std::asin(apart / kid.shellInner);
        widest = Larger(widest, turn);
    }
    const double angle = widest + kShellAngleMargin;
    const double radialThickness = thicknessAcross(radial);
    if (!(angle < kShellMostAngle) || !(farthest - nearest <= kShellSpreadShare * radialThickness)) return;
    AdoptShell(node, radial, radialThickness, shellOffset, farthest, nearest, angle, slack);
}

// The nodes as they are made. They grow in place by a quarter (realloc keeps
// a large block where it is, so the old and the new do not both exist), as
// the estimate of their number is kept tight for the peak memory.
struct NodeStore {
    PointSearchNode* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Grow(int32_t needed) {
        int64_t room = static_cast<int64_t>(capacity) + capacity / 4 + 16;
        if (room < needed) room = needed;
        PointSearchNode* grown =
            static_cast<PointSearchNode*>(std::realloc(items, static_cast<size_t>(room) * sizeof(PointSearchNode)));
        // Like PodArray: the design assumes allocations succeed; stop rather than write through null.
        if (grown == nullptr) std::abort();
        AdviseLargePages(grown, static_cast<size_t>(room) * sizeof(PointSearchNode));
        items = grown;
        capacity = static_cast<int32_t>(room);
    }
    // Appends k nodes (filled in later) and returns the first.
    int32_t Append(int32_t k) {
        if (count + k > capacity) Grow(count + k);
        count += k;
        return count - k;
    }
};

// An octree over the Morton-sorted points: a node is a cube of the Morton
// grid (levels that do not split the points are skipped), small neighbouring
// cells share a leaf, and cells the grid cannot split further are cut by count.
struct OctreeBuilder {
    const Vector3* points;
    const int32_t* order;
    const uint32_t* code;
    int32_t count;
    NodeStore& nodes;
    double slack;
    double magnitude;
    bool shells;
    int32_t fetched;
    int32_t leaves = 0;   // made so far
    int32_t shelled = 0;  // of them with a shell  // positions below this have been prefetched

    void MakeLeaf(int32_t at, int32_t b, int32_t e) {
        const int32_t ahead = e + kPrefetchAhead < count ? e + kPrefetchAhead : count;
        for (int32_t k = fetched > e ? fetched : e; k < ahead; ++k) Prefetch(points + order[k]);
        if (ahead > fetched) fetched = ahead;
        PointSearchNode& node = nodes.items[at];
        node.begin = b;
        node.end = e;
        node.child = -1;
        FitLeaf(node, points, order, slack, magnitude, shells);
        // The first leaves tell whether shells will pay; the rest is then fitted without.
        ++leaves;
        shelled += std::isfinite(node.shellRadius) ? 1 : 0;
        if (leaves == kShellSample && shelled < kShellSample / 2) shells = false;
    }

    // Ends of the runs of equal digit at `shift` in [b, e), or by count at shift < 0.
    int Split(int32_t b, int32_t e, int shift, int32_t* ends) const {
        int runs = 0;
        if (shift < 0) {
            const int32_t step = (e - b + 7) / 8 > kLeafSize ? (e - b + 7) / 8 : kLeafSize;
            for (int32_t at = b + step; at < e; at += step) ends[runs++] = at;
            ends[runs++] = e;
            return runs;
        }
        int32_t at = b;
        while (at < e) {
            const uint32_t key = code[at] >> shift;
            // First position with a greater key: a short gallop, then a binary search.
            int32_t lo = at + 1, hi = e, step = 1;
            while (lo + step < hi && (code[lo + step - 1] >> shift) <= key) {
                lo += step;
                step *= 2;
            }
            if (lo + step < hi) hi = lo + step;
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if ((code[mid] >> shift) <= key) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            ends[runs++] = lo;
            at = lo;
        }
        return runs;
    }

    // The children of the node for [b, e) (more than a leaf holds): the
    // runs of the first level that splits the points, neighbouring runs that
    // fit in one leaf together joined. Lowers level to the children's.
    int Children(int32_t b, int32_t e, int& level, int32_t* groups) const {
        // Skip the levels at which all the points share one cell.
        while (level > 0 && (code[b] >> (3 * (level - 1))) == (code[e - 1] >> (3 * (level - 1)))) --level;
        int32_t ends[8];
        const int runs = Split(b, e, level > 0 ? 3 * (level - 1) : -1, ends);
        int groupCount = 0;
        groups[0] = b;
        int32_t start = b;
        for (int r = 0; r < runs; ++r) {
            if (r + 1 == runs || ends[r + 1] - start > kLeafSize) {
                groups[++groupCount] = ends[r];
                start = ends[r];
            }
        }
        if (level > 0) --level;
        return groupCount;
    }

    // The nodes Fill makes, at the same places, without their bounds: the
    // leaves' positions in the order in which Fill fits them go to
    // leafNodes, and an inner node's end holds (for now) the place in that
    // order of its last leaf, after which Fill would fit it.
    void Shape(int32_t at, int32_t b, int32_t e, int level, std::vector<int32_t>& leafNodes) {
        if (e - b <= kLeafSize) {
            PointSearchNode& node = nodes.items[at];
            node.begin = b;
            node.end = e;
            node.child = -1;
            leafNodes.push_back(at);
            return;
        }
        int32_t groups[9];
        const int groupCount = Children(b, e, level, groups);
        const int32_t first = nodes.Append(groupCount);
        for (int k = 0; k < groupCount; ++k) Shape(first + k, groups[k], groups[k + 1], level, leafNodes);
        PointSearchNode& node = nodes.items[at];
        node.child = first;
        node.begin = groupCount;
        node.end = static_cast<int32_t>(leafNodes.size()) - 1;
    }

    // Fill's nodes with the bounds fitted in jobs, one run of the root's
    // children each (every node's bound depends on its points or its
    // children alone): the first leaves are fitted first, as they decide
    // whether the rest get shells; an inner node takes shells as Fill would
    // have had them when it fitted the node, after its last leaf.
    void FillInJobs(int jobs) {
        std::vector<int32_t> leafNodes;
        leafNodes.reserve(static_cast<size_t>(count / 16 + 64));
        Shape(0, 0, count, kGridLevels, leafNodes);
        const int32_t leafCount = static_cast<int32_t>(leafNodes.size());
        const int32_t sample = leafCount < kShellSample ? leafCount : kShellSample;
        const bool sampleShells = shells;
        for (int32_t k = 0; k < sample; ++k) {
            const PointSearchNode& leaf = nodes.items[leafNodes[static_cast<size_t>(k)]];
            MakeLeaf(leafNodes[static_cast<size_t>(k)], leaf.begin, leaf.end);
        }
        PointSearchNode* const items = nodes.items;
        const PointSearchNode root = items[0];
        const int kids = root.begin;
        // The root's child k has its descendants at [below[k], below[k + 1])
        // (its own block of children comes first) and its leaves at
        // [leavesFrom[k], leavesFrom[k + 1]) of leafNodes.
        int32_t below[9], leavesFrom[9];
        leavesFrom[0] = 0;
        for (int k = 0; k < kids; ++k) {
            const PointSearchNode& kid = items[root.child + k];
            leavesFrom[k + 1] = kid.child >= 0 ? kid.end + 1 : leavesFrom[k] + 1;
        }
        below[kids] = nodes.count;
        for (int k = kids - 1; k >= 0; --k) {
            const PointSearchNode& kid = items[root.child + k];
            below[k] = kid.child >= 0 ? kid.child : below[k + 1];
        }
        // Runs of the root's children with about as many leaves each, the
        // first (the caller's, as a rule) with half as many again: a helper
        // starts later and on a cold cache (sphere 65,535, two cores: the
        // phase 5 % faster than with even runs).
        int runStart[kMostJobs + 1];
        runStart[0] = 0;
        for (int j = 1; j < jobs; ++j) {
            const int32_t target = static_cast<int32_t>(int64_t{leafCount} * (2 * j + 1) / (2 * jobs + 1));
            int k = runStart[j - 1];
            while (k < kids && leavesFrom[k] < target) ++k;
            runStart[j] = k;
        }
        runStart[jobs] = kids;
        int32_t shelledIn[kMostJobs] = {0, 0, 0, 0};
        const bool laterShells = shells;
        auto fit = [&](int j) {
            const int k0 = runStart[j], k1 = runStart[j + 1];
            if (k0 >= k1) return;
            const int32_t firstLeaf = leavesFrom[k0] > sample ? leavesFrom[k0] : sample;
            const int32_t lastLeaf = leavesFrom[k1];
            const int32_t stop = lastLeaf > 0 ? items[leafNodes[static_cast<size_t>(lastLeaf - 1)]].end : 0;
            int32_t fetchedTo = 0;
            int32_t shelledHere = 0;
            for (int32_t l = firstLeaf; l < lastLeaf; ++l) {
                PointSearchNode& leaf = items[leafNodes[static_cast<size_t>(l)]];
                const int32_t ahead = leaf.end + kPrefetchAhead < stop ? leaf.end + kPrefetchAhead : stop;
                for (int32_t at = fetchedTo > leaf.end ? fetchedTo : leaf.end; at < ahead; ++at) Prefetch(points + order[at]);
                if (ahead > fetchedTo) fetchedTo = ahead;
                FitLeaf(leaf, points, order, slack, magnitude, laterShells);
                shelledHere += std::isfinite(leaf.shellRadius) ? 1 : 0;
            }
            shelledIn[j] = shelledHere;
            // Children come after their parent in the node array.
            auto fitInner = [&](int32_t n) {
                PointSearchNode& node = items[n];
                if (node.child < 0) return;
                const bool nodeShells = node.end < kShellSample - 1 ? sampleShells : laterShells;
                node.end = 0;
                FitChildren(node, items + node.child, node.begin, slack, magnitude, nodeShells);
            };
            for (int32_t n = below[k1] - 1; n >= below[k0]; --n) fitInner(n);
            for (int k = k1 - 1; k >= k0; --k) fitInner(root.child + k);
        };
        RunJobs(jobs, fit);
        for (int j = 0; j < jobs; ++j) shelled += shelledIn[j];
        leaves = leafCount;
        PointSearchNode& top = items[0];
        const bool topShells = top.end < kShellSample - 1 ? sampleShells : laterShells;
        top.end = 0;
        FitChildren(top, items + top.child, top.begin, slack, magnitude, topShells);
    }

    void Fill(int32_t at, int32_t b, int32_t e, int level) {
        if (e - b <= kLeafSize) {
            MakeLeaf(at, b, e);
            return;
        }
        int32_t groups[9];
        const int groupCount = Children(b, e, level, groups);
        const int32_t first = nodes.Append(groupCount);
        for (int k = 0; k < groupCount; ++k) Fill(first + k, groups[k], groups[k + 1], level);
        PointSearchNode& node = nodes.items[at];
        node.child = first;
        node.begin = groupCount;
        node.end = 0;
        FitChildren(node, nodes.items + first, groupCount, slack, magnitude, shells);
    }
};

void ReleaseNodes(PointSearch& s) {
    for (PointSearchTie*& table : s.ties) {
        std::free(table);
        table = nullptr;
    }
    std::free(s.nodes);
    s.nodes = nullptr;
    s.nodeCount = 0;
    s.root = -1;
}

// Lays out the children of every inner node side by side (PointSearch::kids),
// each inner node's block at the place its end names.
void FillKids(PointSearch& s) {
    size_t total = 0;
    for (int32_t n = 0; n < s.nodeCount; ++n) {
        PointSearchNode& node = s.nodes[n];
        if (node.child < 0) continue;
        node.end = static_cast<int32_t>(total);
        total += KidBlockSize(KidLanes(node.begin), s.shells);
    }
    // The block is kept for the rebuilds, which only shrink the tree: fresh
    // pages each time cost more than filling them.
    if (total > s.kidsCapacity) {
        std::free(s.kids);
        const size_t room = total;
        s.kids = static_cast<double*>(std::malloc(room * sizeof(double)));
        // Like the node store: the design assumes allocations succeed.
        if (s.kids == nullptr) std::abort();
        AdviseLargePages(s.kids, room * sizeof(double));
        s.kidsCapacity = room;
    }
    double* const kids = s.kids;
    for (int32_t n = 0; n < s.nodeCount; ++n) {
        const PointSearchNode& node = s.nodes[n];
        if (node.child < 0) continue;
        const int lanes = KidLanes(node.begin);
        double* block = kids + node.end;
        float* hx = KidHalves(block, lanes, 0);
        float* hy = KidHalves(block, lanes, 1);
        float* hz = KidHalves(block, lanes, 2);
        int32_t* minIndex = KidMinIndex(block, lanes);
        // The lane past an odd last child is read but never used: zeros keep it quiet.
        for (int c = 0; c < lanes; ++c) {
            const PointSearchNode& kid = c < node.begin ? s.nodes[node.child + c] : PointSearchNode{};
            const double field[kKidDoubleRows] = {kid.centre.x, kid.centre.y, kid.centre.z, kid.axis.x,
                                                  kid.axis.y,   kid.axis.z,   kid.radius,   kid.thickness};
            for (int f = 0; f < kKidDoubleRows; ++f) block[f * lanes + c] = field[f];
            if (s.shells) {
                block[kKidShellOffset * lanes + c] = kid.shellOffset;
                block[kKidShellRadius * lanes + c] = kid.shellRadius;
                block[kKidShellCos * lanes + c] = kid.shellCos;
                block[kKidShellSin * lanes + c] = kid.shellSin;
            }
            hx[c] = kid.half[0];
            hy[c] = kid.half[1];
            hz[c] = kid.half[2];
            minIndex[c] = kid.minIndex;
        }
    }
}

// Makes the nodes over s.order[0 .. s.active), sorted on code, in place of
// any held. Takes (and frees) code.
void FillTree(PointSearch& s, uint32_t* code) {
    ReleaseNodes(s);
    const int32_t count = s.active;
    // Leaves hold about 25 points on average and inner nodes come to a
    // fifth of the leaves, about one node for 20 points (18 to 27 on the
    // benchmark's clouds); a tree that needs more grows the store.
    NodeStore tree;
    tree.Grow(count / 16 + 16);
    OctreeBuilder builder{s.points, s.order, code, count, tree, kDotMargin * s.magnitude, s.magnitude, s.shells, 0};
    tree.Append(1);
    // Fitting the bounds is most of the build, and splits over the root's children.
    const int jobs = JobsFor(static_cast<uint32_t>(count));
    if (jobs > 1 && count > kLeafSize) {
        builder.FillInJobs(jobs);
    } else {
        builder.Fill(0, 0, count, kGridLevels);
    }
    std::free(code);
    const int32_t used = tree.count;
    PointSearchNode* nodes = tree.items;
    // Give back the room the estimate left over.
    if (PointSearchNode* fitted =
            static_cast<PointSearchNode*>(std::realloc(nodes, static_cast<size_t>(used) * sizeof(PointSearchNode)))) {
        nodes = fitted;
    }
    s.nodes = nodes;
    s.nodeCount = used;
    s.root = 0;
    s.built = count;
    if (s.shells && builder.shelled < builder.leaves / 2) {
        s.shells = false;
        for (int32_t n = 0; n < used; ++n) ClearShell(nodes[n]);
    }
    FillKids(s);
}

}  // namespace

PointSearchTie* TiesAlong(PointSearch& s, int side) {
    if (s.ties[side] != nullptr) return s.ties[side];
    // A cloud with one flat face across an axis as a rule has more (a box,
    // a part): every side still missing is made in the same pass over the
    // points, which are read in the tree's order from anywhere in memory.
    PointSearchTie* made[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 6; ++k) {
        if (s.ties[k] != nullptr) continue;
        made[k] = static_cast<PointSearchTie*>(std::malloc(static_cast<size_t>(s.nodeCount) * sizeof(PointSearchTie)));
        if (made[k] == nullptr && k == side) {
            for (PointSearchTie* table : made) std::free(table);
            return nullptr;
        }
    }
    // The leaves first, in the order array's order (the nodes are in depth-
    // first order, so the leaves' ranges come one after the other), fetching
    // the points ahead; then the inner nodes, children coming after their
    // parent in the node array. Per leaf and side: the greatest value, then
    // the lowest index at it and the greatest value below it, as TakeTies
    // would leave them point by point.
    constexpr int32_t kAhead = 64;
    for (int32_t n = 0; n < s.nodeCount; ++n) {
        const PointSearchNode& node = s.nodes[n];
        if (node.child >= 0) continue;
        const int32_t count = node.end - node.begin;
        for (int32_t at = node.begin; at < node.end; ++at) {
            if (at + kAhead < s.active) Prefetch(s.points + s.order[at + kAhead]);
        }
        double extreme[6] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
#if HULLSMITH_SSE2
        // Two lanes: the first half of the points in the low one, the rest
        // in the high one, each taken in order, so that joining the lanes
        // keeps the first of equal values as the plain pass does; an odd
        // count is padded with -inf and the greatest index.
        alignas(16) double value[6][kLeafSize];
        alignas(16) int32_t index[kLeafSize];
        const int32_t half = (count + 1) / 2;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = s.order[node.begin + k];
            const Vector3& p = s.points[i];
            const int32_t slot = k < half ? 2 * k : 2 * (k - half) + 1;
            value[0][slot] = p.x;
            value[1][slot] = -p.x;
            value[2][slot] = p.y;
            value[3][slot] = -p.y;
            value[4][slot] = p.z;
            value[5][slot] = -p.z;
            index[slot] = i;
        }
        if ((count & 1) != 0) {
            for (int side6 = 0; side6 < 6; ++side6) value[side6][2 * half - 1] = -HUGE_VAL;
            index[2 * half - 1] = INT32_MAX;
        }
        const __m128d none = _mm_set1_pd(-HUGE_VAL);
        for (int side6 = 0; side6 < 6; ++side6) {
            // max(v, e) is v > e ? v : e, Larger(e, v) lane by lane.
            __m128d most = none;
            for (int32_t j = 0; j < 2 * half; j += 2) most = _mm_max_pd(_mm_load_pd(value[side6] + j), most);
            extreme[side6] = Larger(_mm_cvtsd_f64(most), _mm_cvtsd_f64(_mm_unpackhi_pd(most, most)));
        }
        const __m128d noIndex = _mm_set1_pd(static_cast<double>(INT32_MAX));
        for (int side6 = 0; side6 < 6; ++side6) {
            if (made[side6] == nullptr) continue;
            const __m128d top = _mm_set1_pd(extreme[side6]);
            __m128d next = none, lowest = noIndex;
            for (int32_t j = 0; j < 2 * half; j += 2) {
                const __m128d v = _mm_load_pd(value[side6] + j);
                const __m128d at = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(index + j)));
                const __m128d tied = _mm_cmpeq_pd(v, top);
                lowest = _mm_min_pd(Choose(tied, at, noIndex), lowest);
                next = _mm_max_pd(Choose(tied, none, v), next);
            }
            const double nextHigh = _mm_cvtsd_f64(_mm_unpackhi_pd(next, next));
            const double lowLow = _mm_cvtsd_f64(lowest), lowHigh = _mm_cvtsd_f64(_mm_unpackhi_pd(lowest, lowest));
            made[side6][n] = {extreme[side6], Larger(_mm_cvtsd_f64(next), nextHigh),
                              static_cast<int32_t>(lowHigh < lowLow ? lowHigh : lowLow)};
        }
#else
        double value[6][kLeafSize];
        for (int32_t k = 0; k < count; ++k) {
            const Vector3& p = s.points[s.order[node.begin + k]];
            value[0][k] = p.x;
            value[1][k] = -p.x;
            value[2][k] = p.y;
            value[3][k] = -p.y;
            value[4][k] = p.z;
            value[5][k] = -p.z;
            for (int side6 = 0; side6 < 6; ++side6) extreme[side6] = Larger(extreme[side6], value[side6][k]);
        }
        for (int side6 = 0; side6 < 6; ++side6) {
            if (made[side6] == nullptr) continue;
            PointSearchTie tie = {extreme[side6], -HUGE_VAL, INT32_MAX};
            for (int32_t k = 0; k < count; ++k) {
                const double v = value[side6][k];
                const int32_t i = s.order[node.begin + k];
                if (v == tie.extreme) {
                    if (i < tie.lowest) tie.lowest = i;
                } else {
                    tie.next = Larger(tie.next, v);
                }
            }
            made[side6][n] = tie;
        }
#endif
    }
    for (int32_t n = s.nodeCount - 1; n >= 0; --n) {
        const PointSearchNode& node = s.nodes[n];
        if (node.child < 0) continue;
        for (int k = 0; k < 6; ++k) {
            if (made[k] == nullptr) continue;
            PointSearchTie tie = {-HUGE_VAL, -HUGE_VAL, INT32_MAX};
            for (int32_t c = 0; c < node.begin; ++c) {
                const PointSearchTie& kid = made[k][node.child + c];
                TakeTies(tie, kid.extreme, kid.next, kid.lowest);
            }
            made[k][n] = tie;
        }
    }
    for (int k = 0; k < 6; ++k) {
        if (made[k] != nullptr) s.ties[k] = made[k];
    }
    return s.ties[side];
}

namespace {

// Sorts s.order[0 .. s.active) into Morton order of the search's grid by a
// radix sort on the 30-bit codes. Returns the sorted codes (the caller frees
// them), or null when there is no room.
uint32_t* SortByCode(PointSearch& s) {
    const size_t n = static_cast<size_t>(s.active);
    uint32_t* code = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    uint32_t* codeSpare = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    int32_t* const spareBlock = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    // Two sets of counts, for the even and the odd positions: neighbours in
    // space share their high digits, and one set would make each count wait
    // for the last.
    uint32_t* buckets = static_cast<uint32_t*>(std::calloc(2 * kRadixPasses * kRadixDigits, sizeof(uint32_t)));
    if (code == nullptr || codeSpare == nullptr || spareBlock == nullptr || buckets == nullptr) {
        std::free(code);
        std::free(codeSpare);
        std::free(spareBlock);
        std::free(buckets);
        return nullptr;
    }
    // The radix passes scatter over these blocks.
    AdviseLargePages(code, n * sizeof(uint32_t));
    AdviseLargePages(codeSpare, n * sizeof(uint32_t));
    AdviseLargePages(spareBlock, n * sizeof(int32_t));
    constexpr uint32_t kDigit = kRadixDigits - 1;
    // One pass makes the codes and the counts of every digit.
    uint32_t* const oddBuckets = buckets + kRadixPasses * kRadixDigits;
    for (size_t k = 0; k < n; ++k) {
        if (k + kPrefetchAhead < n) Prefetch(s.points + s.order[k + kPrefetchAhead]);
        const uint32_t c = MortonCode(s, s.points[s.order[k]]);
        code[k] = c;
        uint32_t* counts = (k & 1) != 0 ? oddBuckets : buckets;
        for (int pass = 0; pass < kRadixPasses; ++pass)
            ++counts[pass * kRadixDigits + ((c >> (pass * kRadixBits)) & kDigit)];
    }
    for (uint32_t d = 0; d < kRadixPasses * kRadixDigits; ++d) buckets[d] += oddBuckets[d];
    int32_t* order = s.order;
    int32_t* spare = spareBlock;
    for (int pass = 0; pass < kRadixPasses; ++pass) {
        uint32_t* bucket = buckets + pass * kRadixDigits;
        CountsToStarts(bucket, kRadixDigits);
        const int shift = pass * kRadixBits;
        for (size_t k = 0; k < n; ++k) {
            const uint32_t to = bucket[(code[k] >> shift) & kDigit]++;
            codeSpare[to] = code[k];
            spare[to] = order[k];
        }
        uint32_t* c = code;
        code = codeSpare;
        codeSpare = c;
        int32_t* o = order;
        order = spare;
        spare = o;
    }
    // After an odd number of passes the sorted indices are in the spare block.
    if (order != s.order) std::memcpy(s.order, order, n * sizeof(int32_t));
    std::free(spareBlock);
    std::free(buckets);
    std::free(codeSpare);
    return code;
}
}  // namespace

bool RebuildTree(PointSearch& s) {
    if (s.active == 0) {
        ReleaseNodes(s);
        s.built = 0;
        return true;
    }
    // Pruning keeps the order sorted on the grid: only the codes are needed.
    const size_t n = static_cast<size_t>(s.active);
    uint32_t* code = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (code == nullptr) return false;  // the tree held stays valid
    for (size_t k = 0; k < n; ++k) {
        if (k + kPrefetchAhead < n) Prefetch(s.points + s.order[k + kPrefetchAhead]);
        code[k] = MortonCode(s, s.points[s.order[k]]);
    }
    FillTree(s, code);
    return true;
}

void RestoreReserve(PointSearch& s) {
    if (s.reserveCount == 0) return;
    // The reserve stands at the back of the order array; the searched points
    // only ever shrink in front of it.
    std::memmove(s.order + s.active, s.order + (s.count - s.reserveCount),
                 static_cast<size_t>(s.reserveCount) * sizeof(int32_t));
    s.active += s.reserveCount;
    s.reserveCount = 0;
    s.flatCurrent = false;
    uint32_t* code = SortByCode(s);
    if (code == nullptr) {
        ReleaseNodes(s);
        s.plainOnly = true;
        return;
    }
    FillTree(s, code);
}

}  // namespace point_search

using point_search::kMaxMagnitude;
using point_search::MaxAbs;

bool BuildPointSearch(PointSearch& s, const Vector3* points, int count) {
    HULLSMITH_PHASE(kTreeBuild);
    s = PointSearch();
    if (count < CurrentFastPaths().treeFrom) return false;
    // x - x is 0 for a finite x and not a number for an infinite one or a
    // NaN, which the sum keeps; a NaN never enters the box.
    Vector3 lo = points[0], hi = lo;
    double poison = 0.0;
#if HULLSMITH_SSE2
    {
        // x and y side by side: min(p, lo) is p < lo ? p : lo, GrowBounds's
        // strict comparison; the poison only has to stay 0 or turn NaN.
        __m128d loXY = _mm_loadu_pd(&lo.x), hiXY = loXY, poisonXY = _mm_setzero_pd();
        __m128d loZ = _mm_set_sd(lo.z), hiZ = loZ, poisonZ = _mm_setzero_pd();
        for (int i = 0; i < count; ++i) {
            const __m128d xy = _mm_loadu_pd(&points[i].x);
            const __m128d z = _mm_load_sd(&points[i].z);
            poisonXY = _mm_add_pd(poisonXY, _mm_sub_pd(xy, xy));
            poisonZ = _mm_add_sd(poisonZ, _mm_sub_sd(z, z));
            loXY = _mm_min_pd(xy, loXY);
            hiXY = _mm_max_pd(xy, hiXY);
            loZ = _mm_min_sd(z, loZ);
            hiZ = _mm_max_sd(z, hiZ);
        }
        _mm_storeu_pd(&lo.x, loXY);
        _mm_storeu_pd(&hi.x, hiXY);
        _mm_store_sd(&lo.z, loZ);
        _mm_store_sd(&hi.z, hiZ);
        poison = (_mm_cvtsd_f64(poisonXY) + _mm_cvtsd_f64(_mm_unpackhi_pd(poisonXY, poisonXY))) +
                 _mm_cvtsd_f64(poisonZ);
    }
#else
    for (int i = 0; i < count; ++i) {
        const Vector3& p = points[i];
        poison += (p.x - p.x) + (p.y - p.y) + (p.z - p.z);
        GrowBounds(lo, hi, p);
    }
#endif
    if (poison != 0.0) return false;
    const double magnitude = point_search::Larger(MaxAbs(lo), MaxAbs(hi));
    if (magnitude > kMaxMagnitude) return false;
    s.order = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    if (s.order == nullptr) return false;
    AdviseLargePages(s.order, static_cast<size_t>(count) * sizeof(int32_t));
    for (int i = 0; i < count; ++i) s.order[i] = i;
    s.points = points;
    s.count = count;
    s.active = count;
    s.magnitude = magnitude;
    s.diagonal = std::sqrt(Dot(hi - lo, hi - lo));
    point_search::SetAsideReserve(s);
    const Vector3 extent = hi - lo;
    s.gridLow = lo;
    s.gridScale = {extent.x > 0.0 ? 1024.0 / extent.x : 0.0, extent.y > 0.0 ? 1024.0 / extent.y : 0.0,
                   extent.z > 0.0 ? 1024.0 / extent.z : 0.0};
    uint32_t* code = point_search::SortByCode(s);
    if (code == nullptr) {
        ReleasePointSearch(s);
        return false;
    }
    point_search::FillTree(s, code);
    return true;
}

void ReleasePointSearch(PointSearch& s) {
    std::free(s.order);
    point_search::ReleaseNodes(s);
    std::free(s.candidates);
    std::free(s.confirmed);
    std::free(s.flat);
    std::free(s.flatIndex);
    std::free(s.kids);
    s = PointSearch();
}

}  // namespace hullsmith

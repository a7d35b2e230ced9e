// Exact orientation tests on the caller's doubles.
//
// Each test first evaluates its determinant in plain floating point with a
// bound on the rounding error (the filter); only when the value is inside
// that bound does it fall back to exact arithmetic: a sum of exact products
// kept as a floating-point expansion, or, when the coordinates of one test
// span too many binary orders for the expansion to stay clear of underflow,
// big integers. The sign returned is the sign of the exact real determinant
// for every finite input; coordinates must be finite.
#pragma once

#include <cmath>

namespace hullsmith {
namespace exact {

// Sign (-1, 0, +1) of ((b - a) x (c - a)) . (d - a): positive when d lies on
// the side that the normal of the counter-clockwise triangle a, b, c points
// to, zero when the four points are coplanar.
int Orient3d(const double* a, const double* b, const double* c, const double* d);

// Sign of (b - a) x (c - a) in the plane of axes (u, v), 0, 1 or 2 each:
// positive when a, b, c turn counter-clockwise.
int Orient2d(const double* a, const double* b, const double* c, int u = 0, int v = 1);

// True when the three points lie on one line (or coincide), exactly.
bool Collinear3d(const double* a, const double* b, const double* c);

// The exact fall-backs on their own, without the filter (for tests).
int Orient3dExact(const double* a, const double* b, const double* c, const double* d);
int Orient2dExact(const double* a, const double* b, const double* c, int u = 0, int v = 1);
// Big-integer evaluation, used when a test's coordinates span a range that
// the expansions cannot take (also for tests).
int Orient3dBig(const double* a, const double* b, const double* c, const double* d);
int Orient2dBig(const double* a, const double* b, const double* c, int u = 0, int v = 1);

// Filter error bounds: the floating-point value of the determinant differs
// from the exact one by less than the factor times the permanent (the same
// sum with every product taken in magnitude); below kFilterFloor for the
// permanent, underflow could matter and the exact path decides (as it does
// for a plane whose own products underflow: see PlaneTest).
constexpr double kUnitRoundoff = 1.1102230246251565e-16;  // 2^-53
constexpr double kOrient3dBound = 10.0 * kUnitRoundoff;
constexpr double kOrient2dBound = 6.0 * kUnitRoundoff;
constexpr double kFilterFloor = 0x1p-960;

// The plane of a triangle a, b, c prepared for many Orient3d tests of points
// against it: the same sign as Orient3d(a, b, c, d) for every d, with the
// filter's products of a, b, c done once.
struct PlaneTest {
    const double* a = nullptr;
    const double* b = nullptr;
    const double* c = nullptr;
    double n[3] = {0, 0, 0};     // (b - a) x (c - a), rounded
    double perm[3] = {0, 0, 0};  // the same with every product in magnitude
    unsigned zero = 0;           // bit k: n[k] is exactly zero (a factor of each product is)

    void Set(const double* pa, const double* pb, const double* pc) {
        a = pa;
        b = pb;
        c = pc;
        const double abx = pb[0] - pa[0], aby = pb[1] - pa[1], abz = pb[2] - pa[2];
        const double acx = pc[0] - pa[0], acy = pc[1] - pa[1], acz = pc[2] - pa[2];
        const double t1 = aby * acz, t2 = abz * acy;
        const double t3 = abz * acx, t4 = abx * acz;
        const double t5 = abx * acy, t6 = aby * acx;
        n[0] = t1 - t2;
        n[1] = t3 - t4;
        n[2] = t5 - t6;
        perm[0] = std::fabs(t1) + std::fabs(t2);
        perm[1] = std::fabs(t3) + std::fabs(t4);
        perm[2] = std::fabs(t5) + std::fabs(t6);
        zero = ZeroComponents(abx, aby, abz, acx, acy, acz);
        // A product of nonzero factors below the normal range has lost its
        // relative accuracy, and the loss is multiplied by d - a later: no
        // filter for this plane (an infinite permanent never certifies).
        if (Underflows(abx, aby, abz, acx, acy, acz, t1, t2, t3, t4, t5, t6)) perm[0] = perm[1] = perm[2] = INFINITY;
    }

    static bool Underflows(double abx, double aby, double abz, double acx, double acy, double acz, double t1, double t2,
                           double t3, double t4, double t5, double t6) {
        auto lost = [](double x, double y, double t) { return x != 0 && y != 0 && std::fabs(t) < 0x1p-1022; };
        return lost(aby, acz, t1) || lost(abz, acy, t2) || lost(abz, acx, t3) || lost(abx, acz, t4) ||
               lost(abx, acy, t5) || lost(aby, acx, t6);
    }

    // A rounded difference is zero only when the coordinates are equal, so
    // these zeros are exact.
    static unsigned ZeroComponents(double abx, double aby, double abz, double acx, double acy, double acz) {
        return ((aby == 0 || acz == 0) && (abz == 0 || acy == 0) ? 1u : 0u) |
               ((abz == 0 || acx == 0) && (abx == 0 || acz == 0) ? 2u : 0u) |
               ((abx == 0 || acy == 0) && (aby == 0 || acx == 0) ? 4u : 0u);
    }

    // True when every term of the determinant is exactly zero: each normal
    // component is zero or d sits at a's coordinate on that axis (axis-aligned
    // planes of CAD models, lattices).
    static bool ExactlyZero(unsigned zero, double dx, double dy, double dz) {
        return ((zero & 1) || dx == 0) && ((zero & 2) || dy == 0) && ((zero & 4) || dz == 0);
    }

    // The rounded determinant (for ranking points by distance) and, through
    // sure, whether its sign is certain.
    double Estimate(const double* d, bool& sure) const {
        const double dx = d[0] - a[0], dy = d[1] - a[1], dz = d[2] - a[2];
        const double det = n[0] * dx + n[1] * dy + n[2] * dz;
        const double p = perm[0] * std::fabs(dx) + perm[1] * std::fabs(dy) + perm[2] * std::fabs(dz);
        sure = std::fabs(det) > kOrient3dBound * p && p >= kFilterFloor;
        return det;
    }

    int Sign(const double* d) const {
        bool sure;
        const double det = Estimate(d, sure);
        if (sure) return det > 0 ? 1 : -1;
        if (ExactlyZero(zero, d[0] - a[0], d[1] - a[1], d[2] - a[2])) return 0;
        return Orient3dExact(a, b, c, d);
    }
};

}  // namespace exact
}  // namespace hullsmith

// The orientation tests against GMP's exact rationals, on inputs built to sit
// on or next to the degenerate case at every scale, and with coordinates
// that span the whole range of doubles.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "exact/Predicates.h"

namespace hullsmith {
namespace {

using namespace exact;

struct Rational {
    mpq_t q;
    Rational() { mpq_init(q); }
    explicit Rational(double d) {
        mpq_init(q);
        mpq_set_d(q, d);
    }
    ~Rational() { mpq_clear(q); }
    Rational(const Rational&) = delete;
    Rational& operator=(const Rational&) = delete;
};

void Sub(Rational& r, const Rational& a, const Rational& b) { mpq_sub(r.q, a.q, b.q); }

int ReferenceOrient3d(const double* a, const double* b, const double* c, const double* d) {
    Rational m[3][3];
    for (int k = 0; k < 3; ++k) {
        Rational ak(a[k]), bk(b[k]), ck(c[k]), dk(d[k]);
        Sub(m[0][k], bk, ak);
        Sub(m[1][k], ck, ak);
        Sub(m[2][k], dk, ak);
    }
    Rational det, t, u;
    for (int k = 0; k < 3; ++k) {
        // m0 . (m1 x m2), term k.
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        mpq_mul(t.q, m[1][i].q, m[2][j].q);
        mpq_mul(u.q, m[1][j].q, m[2][i].q);
        mpq_sub(t.q, t.q, u.q);
        mpq_mul(t.q, t.q, m[0][k].q);
        mpq_add(det.q, det.q, t.q);
    }
    return mpq_sgn(det.q);
}

int ReferenceOrient2d(const double* a, const double* b, const double* c, int u, int v) {
    Rational au(a[u]), av(a[v]), bu(b[u]), bv(b[v]), cu(c[u]), cv(c[v]);
    Rational x1, y1, x2, y2, l, r;
    Sub(x1, bu, au);
    Sub(y1, bv, av);
    Sub(x2, cu, au);
    Sub(y2, cv, av);
    mpq_mul(l.q, x1.q, y2.q);
    mpq_mul(r.q, y1.q, x2.q);
    mpq_sub(l.q, l.q, r.q);
    return mpq_sgn(l.q);
}

// Points on or near the plane (line) of the others: the fourth point is an
// affine combination rounded to doubles, then nudged by a few ulps, so the
// exact sign is anything and the rounded determinant is mostly noise.
struct Scenario {
    const char* name;
    double scale;   // all coordinates times this
    double offset;  // then moved this far from the origin
    bool mixed;     // one coordinate of each point forced tiny or huge
};

const Scenario kScenarios[] = {
    {"unit", 1.0, 0.0, false},           {"tiny", 0x1p-1000, 0.0, false},  {"huge", 0x1p1000, 0.0, false},
    {"far", 1.0, 1e15, false},           {"far-tiny", 1e-6, 1e3, false},   {"subnormal", 0x1p-1060, 0.0, false},
    {"mixed ranges", 1.0, 0.0, true},
};

double Nudge(double x, int ulps) {
    for (int i = 0; i < ulps; ++i) x = std::nextafter(x, INFINITY);
    for (int i = 0; i > ulps; --i) x = std::nextafter(x, -INFINITY);
    return x;
}

TEST(ExactPredicates, SignsMatchRationalsNearDegenerateAtEveryScale) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> ulps(-2, 2), small(-4, 4);
    for (const Scenario& s : kScenarios) {
        int zeros = 0, fallbacks = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            double p[4][3];
            const bool lattice = trial % 3 == 0;  // exact zeros come from small integers
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) p[i][k] = lattice ? small(rng) : unit(rng);
            const double t1 = lattice ? small(rng) : unit(rng), t2 = lattice ? small(rng) : unit(rng);
            for (int k = 0; k < 3; ++k)
                p[3][k] = Nudge(p[0][k] + t1 * (p[1][k] - p[0][k]) + t2 * (p[2][k] - p[0][k]), lattice ? 0 : ulps(rng));
            // Mixed: one axis of every point scaled to the edge of the range
            // (keeps lattice cases coplanar), so one test spans it all.
            const int axis = trial % 3;
            const double stretch = (trial / 3) % 2 ? 0x1p-1070 : 0x1p1000;
            for (auto& point : p)
                for (int k = 0; k < 3; ++k) {
                    point[k] = point[k] * s.scale + s.offset;
                    if (s.mixed && k == axis) point[k] *= stretch;
                }
            const int want = ReferenceOrient3d(p[0], p[1], p[2], p[3]);
            zeros += want == 0;
            ASSERT_EQ(Orient3d(p[0], p[1], p[2], p[3]), want) << s.name << " trial " << trial;
            ASSERT_EQ(Orient3dExact(p[0], p[1], p[2], p[3]), want) << s.name << " trial " << trial;
            ASSERT_EQ(Orient3dBig(p[0], p[1], p[2], p[3]), want) << s.name << " trial " << trial;
            // Swapping two points flips the sign; the plane form agrees.
            ASSERT_EQ(Orient3d(p[1], p[0], p[2], p[3]), -want);
            PlaneTest plane;
            plane.Set(p[0], p[1], p[2]);
            bool sure;
            plane.Estimate(p[3], sure);
            fallbacks += !sure;
            ASSERT_EQ(plane.Sign(p[3]), want);
            for (int u = 0; u < 3; ++u) {
                const int v = (u + 1) % 3;
                // Three points near a line: the third from the first two.
                double q[3];
                for (int k = 0; k < 3; ++k) q[k] = Nudge(p[0][k] + t1 * (p[1][k] - p[0][k]), lattice ? 0 : ulps(rng));
                const int want2 = ReferenceOrient2d(p[0], p[1], q, u, v);
                ASSERT_EQ(Orient2d(p[0], p[1], q, u, v), want2) << s.name << " trial " << trial;
                ASSERT_EQ(Orient2dExact(p[0], p[1], q, u, v), want2) << s.name << " trial " << trial;
                ASSERT_EQ(Orient2dBig(p[0], p[1], q, u, v), want2) << s.name << " trial " << trial;
            }
        }
        // The cases must really exercise the degenerate and the fall-back paths.
        EXPECT_GT(zeros, 500) << s.name;
        EXPECT_GT(fallbacks, 300) << s.name;
    }
}

TEST(ExactPredicates, ClearCasesAndExtremeValues) {
    struct Case {
        double a[3], b[3], c[3], d[3];
        int want;
    };
    const double big = 1.7976931348623157e308, tiny = 4.9406564584124654e-324;
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, -1},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 7, 0}, 0},
        // Differences overflow: the exact path still decides.
        {{-big, 0, 0}, {big, 0, 0}, {0, big, 0}, {0, 0, big}, 1},
        {{-big, -big, 0}, {big, -big, 0}, {big, big, 0}, {-big, big, 0}, 0},
        // Products underflow to nothing in floating point.
        {{0, 0, 0}, {tiny, 0, 0}, {0, tiny, 0}, {0, 0, tiny}, 1},
        {{0, 0, 0}, {tiny, 0, 0}, {0, tiny, 0}, {tiny, tiny, 0}, 0},
        // Coordinates over the whole range in one test.
        {{big, tiny, 0}, {0, 1, tiny}, {tiny, 0, 1}, {1, 1, 1}, 2},
        {{tiny, 0, 0}, {0, big, 0}, {0, 0, 1}, {tiny, big, -1}, 2},
        // The plane's own products underflow, and d - a is huge: the lost
        // bits must not pass the filter (d is c: exactly zero).
        {{2.792212164411058e-309, 1.5975267684333416e-284, 6.5947378298183962e-96},
         {6.5947378298252455e-96, 2.9204094407209685e-308, 3.7857669957336841e-270},
         {4.1828993234346587e-309, 1.390540870602063e-309, -9.8683099208633679e+148},
         {4.1828993234346587e-309, 1.390540870602063e-309, -9.8683099208633679e+148}, 0},
    };
    for (const Case& c : cases) {
        int want = c.want;
        if (want == 2) want = ReferenceOrient3d(c.a, c.b, c.c, c.d);  // sign by the reference alone
        EXPECT_EQ(Orient3d(c.a, c.b, c.c, c.d), want);
        EXPECT_EQ(Orient3dBig(c.a, c.b, c.c, c.d), want);
        EXPECT_EQ(ReferenceOrient3d(c.a, c.b, c.c, c.d), want);
    }
    const double p[3] = {1, 2, 3}, q[3] = {2, 4, 6}, r[3] = {3, 6, 9.000000000000002};
    EXPECT_TRUE(Collinear3d(p, q, p));
    const double s[3] = {3, 6, 9};
    EXPECT_TRUE(Collinear3d(p, q, s));
    EXPECT_FALSE(Collinear3d(p, q, r));
}

}  // namespace
}  // namespace hullsmith

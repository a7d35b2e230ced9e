/*
 * Pins down the results of the vector, matrix, plane and triangle functions, down to the last bit
 * where the order of operations matters and within a small tolerance elsewhere. Most tests run a
 * table of inputs through one function. Standard output is captured around many calls, because the
 * line printed for a zero vector is part of the behaviour and so is its absence. The diagnostic
 * sink stays set between calls, so the test that changes it must put it back. The last test
 * compares the quick triangle test with the plain one over many generated cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/Vector3.h"
#include "hullsmith/HullBuilder.h"

using namespace hullsmith;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares with ==, so no rounding error is allowed, but -0.0 matches 0.0. A NaN component fails
// even against NaN.
void ExpectExactly(const Vector3& expected, const Vector3& actual) {
    EXPECT_EQ(expected.x, actual.x);
    EXPECT_EQ(expected.y, actual.y);
    EXPECT_EQ(expected.z, actual.z);
}

// The tolerance is absolute and applies to each component by itself, so it suits values of about 1
// in size.
void ExpectNear(const Vector3& expected, const Vector3& actual, double tolerance = 1e-15) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// Rows are stored as vectors with named components, so the column index has to be turned into x, y
// or z.
double Element(const Matrix3& m, int r, int c) {
    const Vector3& row = m.rows[r];
    return c == 0 ? row.x : c == 1 ? row.y : row.z;
}

// One finite entry among the nine is enough to make this false; infinities and NaN count alike.
bool AllNonFinite(const Matrix3& m) {
    for (const Vector3& r : m.rows)
        if (std::isfinite(r.x) || std::isfinite(r.y) || std::isfinite(r.z)) return false;
    return true;
}

}  // namespace

TEST(VectorMath, DotSumsFromTheLeft) {
    // (1 + 1e16) - 1e16 loses the 1; any other grouping keeps it.
    EXPECT_EQ(0.0, Dot({1.0, 1e16, -1e16}, {1.0, 1.0, 1.0}));
    EXPECT_EQ(32.0, Dot({1, 2, 3}, {4, 5, 6}));
}

TEST(VectorMath, CrossFollowsTheRightHandRule) {
    ExpectExactly({0, 0, 1}, Cross({1, 0, 0}, {0, 1, 0}));
    ExpectExactly({0, 0, -1}, Cross({0, 1, 0}, {1, 0, 0}));
    // Worked out: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    ExpectExactly({-3, 6, -3}, Cross({1, 2, 3}, {4, 5, 6}));
}

// The console field is the complete expected output, so an empty string means that the call must
// print nothing.
struct NormalizeCase {
    Vector3 input;
    Vector3 expected;
    std::string console;
};

TEST(VectorMath, NormalizeScalesByTheReciprocalAndReportsZero) {
    const NormalizeCase cases[] = {
        {{3, 0, 4}, {3 * (1.0 / 5), 0, 4 * (1.0 / 5)}, ""},
        // 49 * (1/49) rounds below 1: the reciprocal is multiplied, not divided.
        {{49, 0, 0}, {49 * (1.0 / 49), 0, 0}, ""},
        {{0, -2, 0}, {0, -1, 0}, ""},
        {{0, 0, 0}, {0, 0, 0}, "Cant normalize ZERO vector\n"},
        {{-0.0, 0, -0.0}, {0, 0, 0}, "Cant normalize ZERO vector\n"},
    };
    // Makes sure that 49 really shows the rounding. If the product were 1, the case could not tell
    // multiplying by the reciprocal from dividing.
    ASSERT_NE(1.0, 49 * (1.0 / 49));
    for (const NormalizeCase& c : cases) {
        SCOPED_TRACE(c.input.x);
        // Each capture must be closed by GetCapturedStdout before the next begins, so the output
        // is collected separately for each case.
        testing::internal::CaptureStdout();
        const Vector3 n = Normalize(c.input);
        EXPECT_EQ(c.console, testing::internal::GetCapturedStdout());
        ExpectExactly(c.expected, n);
    }
}

// The message is printed for each zero vector, not just the first, and the ordinary vector in
// between adds nothing.
TEST(VectorMath, NormalizePrintsOneLinePerZeroVector) {
    testing::internal::CaptureStdout();
    Normalize({0, 0, 0});
    Normalize({1, 1, 1});
    Normalize({0, 0, 0});
    EXPECT_EQ("Cant normalize ZERO vector\nCant normalize ZERO vector\n", testing::internal::GetCapturedStdout());
}

// A caller's sink takes the line instead of standard output; null puts it back.
TEST(VectorMath, ZeroVectorLineGoesToTheCallersSink) {
    struct Seen {
        std::string lines;
    } seen;
    // The sink is a plain function pointer, so the lambda can't capture; the context pointer
    // carries the string to append to. The line arrives with its newline included.
    SetDiagnosticSink([](void* context, const char* line) { static_cast<Seen*>(context)->lines += line; }, &seen);
    testing::internal::CaptureStdout();
    Normalize({0, 0, 0});
    Normalize({0, 0, 0});
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("Cant normalize ZERO vector\nCant normalize ZERO vector\n", seen.lines);

    // The context points to a local variable, so the sink must be cleared before the test ends.
    // Otherwise a later zero vector would write through a dead pointer, and tests that read
    // standard output would miss their line.
    SetDiagnosticSink(nullptr, nullptr);
    testing::internal::CaptureStdout();
    Normalize({0, 0, 0});
    EXPECT_EQ("Cant normalize ZERO vector\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ("Cant normalize ZERO vector\nCant normalize ZERO vector\n", seen.lines);
}

TEST(VectorMath, TransposeSwapsRowsAndColumns) {
    const Matrix3 m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const Matrix3 t = Transpose(m);
    ExpectExactly({1, 4, 7}, t.rows[0]);
    ExpectExactly({2, 5, 8}, t.rows[1]);
    ExpectExactly({3, 6, 9}, t.rows[2]);
}

// These entries bring no rounding, so the comparison can be exact; zeros of either sign are
// accepted.
TEST(VectorMath, InverseOfIdentityIsIdentity) {
    const Matrix3 inv = Inverse({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    ExpectExactly({1, 0, 0}, inv.rows[0]);
    ExpectExactly({0, 1, 0}, inv.rows[1]);
    ExpectExactly({0, 0, 1}, inv.rows[2]);
}

TEST(VectorMath, InverseTimesMatrixIsIdentity) {
    // Each diagonal entry outweighs the rest of its row, and the determinant is 23.75, so the
    // inverse loses little precision and the tight tolerance below is fair.
    const Matrix3 m = {{{2, -1, 0.5}, {0.25, 3, 1}, {-1, 2, 4}}};
    const Matrix3 inv = Inverse(m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            // Multiplies row r of the matrix by column c of the inverse, summing over k.
            for (int k = 0; k < 3; ++k) sum += Element(m, r, k) * Element(inv, k, c);
            EXPECT_NEAR(r == c ? 1.0 : 0.0, sum, 1e-15) << r << "," << c;
        }
    }
}

TEST(VectorMath, InverseOfSingularMatrixIsNonFinite) {
    // Determinant exactly 0: no test guards the reciprocal.
    EXPECT_TRUE(AllNonFinite(Inverse({{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}}})));
}

TEST(VectorMath, PlaneIntersection3) {
    // A plane holds the points where Dot(normal, p) + dist is 0, so the distance is the negated
    // offset: x = 1 is written as normal (1, 0, 0) with dist -1.
    ExpectExactly({1, 2, 3}, PlaneIntersection3({{1, 0, 0}, -1}, {{0, 1, 0}, -2}, {{0, 0, 1}, -3}));

    // Three oblique planes: the answer lies on all of them.
    const Plane planes[3] = {{{1, 1, 0}, -3}, {{0, 2, -1}, 0.5}, {{1, -1, 3}, 2}};
    const Vector3 p = PlaneIntersection3(planes[0], planes[1], planes[2]);
    for (const Plane& q : planes) EXPECT_NEAR(0.0, Dot(q.normal, p) + q.dist, 1e-14);

    // Parallel normals give non-finite components.
    const Vector3 bad = PlaneIntersection3({{1, 0, 0}, -1}, {{2, 0, 0}, 1}, {{0, 0, 1}, -3});
    // One infinite or NaN component satisfies this check, so a caller who looks for a failed
    // intersection has to test all three.
    EXPECT_FALSE(std::isfinite(bad.x) && std::isfinite(bad.y) && std::isfinite(bad.z));
}

struct TriangleNormalCase {
    const char* name;
    Vector3 p0, p1, p2;
    Vector3 expected;
};

// Unlike Normalize, TriangleNormal prints nothing when the cross product is zero, and returns (1,
// 0, 0) rather than a zero vector. Callers therefore get a unit vector even for a degenerate
// triangle and can't detect one from the normal.
TEST(VectorMath, TriangleNormalIsSilentForDegenerateTriangles) {
    const TriangleNormalCase cases[] = {
        {"counter-clockwise", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"clockwise", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"tilted", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}},
        // Cross product (0, 0, 49): scaled by the reciprocal of 49.
        {"reciprocal", {0, 0, 0}, {7, 0, 0}, {7, 7, 0}, {0, 0, 49 * (1.0 / 49)}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {1, 0, 0}},
        {"coincident", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {1, 0, 0}},
        {"two equal", {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const TriangleNormalCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const Vector3 n = TriangleNormal(c.p0, c.p1, c.p2);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        ExpectNear(c.expected, n, 2e-16);
        // 49 * (1.0 / 49) is less than 1 by about 1.1e-16, which the tolerance of 2e-16 above
        // would let through. Only an exact comparison shows that the reciprocal was used.
        if (std::string(c.name) == "reciprocal") ExpectExactly(c.expected, n);
    }
}

struct OrthogonalCase {
    Vector3 input;
    Vector3 expected;
};

// The preferred candidate is the input crossed with the y axis: (0, 0, 1) x (0, 1, 0) = (-1, 0,
// 0). For an input along y that product is zero, so the other candidate supplies the answer.
// Results are scaled to length 1, as the input of length 2 shows.
TEST(VectorMath, OrthogonalPrefersTheYCrossProductOnTies) {
    const OrthogonalCase cases[] = {
        {{0, 0, 1}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}},  // both candidates have length 1: B wins
        {{0, 1, 0}, {1, 0, 0}},
        {{0, 0, -2}, {1, 0, 0}},
    };
    for (const OrthogonalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input.x << "," << c.input.y << "," << c.input.z);
        ExpectExactly(c.expected, Orthogonal(c.input));
    }

    // An input along no axis has no simple expected value, so only the two properties are checked:
    // perpendicular to the input and of unit length.
    const Vector3 oblique = {0.3, -1.2, 0.7};
    const Vector3 o = Orthogonal(oblique);
    EXPECT_NEAR(0.0, Dot(o, oblique), 1e-15);
    EXPECT_NEAR(1.0, Length(o), 1e-15);
}

// A zero input leaves no usable candidate, so the result is zero and the message appears exactly
// once.
TEST(VectorMath, OrthogonalOfZeroIsZeroWithTheConsoleLine) {
    testing::internal::CaptureStdout();
    ExpectExactly({0, 0, 0}, Orthogonal({0, 0, 0}));
    EXPECT_EQ("Cant normalize ZERO vector\n", testing::internal::GetCapturedStdout());
}

struct AboveCase {
    const char* name;
    Vector3 p;
    double epsilon;
    bool above;
};

// The test measures the height over the triangle's plane, along its normal, and asks whether it is
// greater than epsilon. Position within the plane plays no part, so a point far outside the
// corners can still be above.
TEST(VectorMath, AboveTriangleIsStrictAndSigned) {
    // Two windings of the unit right triangle in z = 0: normals +z and -z.
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // 0.25 has an exact binary form, so the first row sits precisely at the tolerance and must be
    // false, while nextafter gives the very next double, which must be true.
    const AboveCase up[] = {
        {"exactly epsilon", {0.2, 0.2, 0.25}, 0.25, false},
        {"a hair more", {0.2, 0.2, std::nextafter(0.25, 1.0)}, 0.25, true},
        {"on the plane", {5, 5, 0}, 0.0, false},
        {"just above, zero epsilon", {5, 5, 1e-300}, 0.0, true},
        {"below", {0.2, 0.2, -1}, 0.25, false},
        {"outside the triangle's extent", {-7, 9, 0.5}, 0.25, true},
    };
    for (const AboveCase& c : up) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.above, AboveTriangle(points, 0, 1, 2, c.p, c.epsilon));
        // Seen from the other winding the sign flips.
        const Vector3 mirrored = {c.p.x, c.p.y, -c.p.z};
        EXPECT_EQ(c.above, AboveTriangle(points, 0, 2, 1, mirrored, c.epsilon));
    }
}

struct VolumeCase {
    const char* name;
    Vector3 p[4];
    bool volume;
};

// Four points have volume when the first three span a cross product longer than the bound and the
// fourth lies farther than the bound from their plane, on either side. Both comparisons are
// strict. The thin rows test the first condition: a length of 1e-21 fails and 2e-20 passes.
TEST(VectorMath, HasVolume) {
    // The double literal 1e-20 is slightly larger than this value, so it could not stand in for
    // the bound in the rows that sit exactly on it.
    const double tiny = 9.999999682655225e-21;  // 1e-20 in single precision
    const VolumeCase cases[] = {
        {"unit tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
        {"fourth below", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, true},
        {"coplanar", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, false},
        {"coplanar oblique", {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}}, false},
        {"collinear first three", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 5}}, false},
        {"coincident first two", {{1, 2, 3}, {1, 2, 3}, {0, 1, 0}, {0, 0, 5}}, false},
        {"fourth exactly at the bound", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, tiny}}, false},
        {"fourth exactly below the bound", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, -tiny}}, false},
        {"fourth past the bound", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 2 * tiny}}, true},
        // Cross product of length 1e-21: too thin whatever the fourth point.
        {"nearly collinear first three", {{0, 0, 0}, {1, 0, 0}, {1, 1e-21, 0}, {0, 0, 1}}, false},
        {"thin but above the bound", {{0, 0, 0}, {1, 0, 0}, {1, 2e-20, 0}, {0, 0, 1}}, true},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.volume, HasVolume(c.p, 0, 1, 2, 3));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
    }
}

// The point at index 0 lies off the plane of the others and is never named. If the function read
// the first four points instead of the given indices, the coplanar check would wrongly come out
// true.
TEST(VectorMath, HasVolumeReadsThePointsByIndex) {
    const Vector3 points[] = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {0, 0, 1}};
    EXPECT_TRUE(HasVolume(points, 1, 2, 3, 5));
    EXPECT_FALSE(HasVolume(points, 1, 2, 3, 4));
    // The same tetrahedron in reverse order: the answer doesn't depend on which point comes first.
    EXPECT_TRUE(HasVolume(points, 5, 3, 2, 1));
}

// The legs of length 2 give a cross product of length 4, which is twice the area, and its square
// is 16. Collinear points give 0.
TEST(VectorMath, TwiceAreaSquaredIsTheSameInEveryOrder) {
    const Vector3 a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0};
    EXPECT_EQ(16.0, TwiceAreaSquared(a, b, c));
    EXPECT_EQ(16.0, TwiceAreaSquared(b, c, a));
    EXPECT_EQ(16.0, TwiceAreaSquared(c, b, a));
    EXPECT_EQ(16.0, TwiceAreaSquared(a, c, b));
    EXPECT_EQ(0.0, TwiceAreaSquared(a, b, {4, 0, 0}));
}

TEST(VectorMath, NaNPropagatesWithoutAConsoleLine) {
    testing::internal::CaptureStdout();
    // A NaN length doesn't compare equal to zero, so the zero-vector message is not printed and
    // the NaN passes into the result.
    const Vector3 n = Normalize({kNaN, 0, 0});
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(std::isnan(n.x));
}

// The growth's quick form of AboveTriangle must give its very answer: on
// random, collinear, coincident, sliver and tiny triangles, for points on
// both sides of the tolerance by relative steps down to the last bits, at
// the smallest tolerance it settles itself (1e-7 of the extent), below it
// (where it hands over) and at extreme scales.
TEST(VectorMath, AboveTriangleQuickGivesAboveTrianglesAnswer) {
    // A fixed seed gives the same cases on every run, so a failure can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto unit = [&state]() {  // uniform in [-1, 1)
        // Unsigned arithmetic wraps at 64 bits by definition, which the generator relies on.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, as many as a double holds exactly. Dividing by 2^53 and
        // doubling gives [0, 2), then 1 is taken off: a shifted value of 2^52 becomes 0.
        return static_cast<double>(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    };
    const double scales[] = {1.0, 1e-30, 1e30, 1e-45, 1e45};
    const double tolerances[] = {1e-5, 1e-7, 3e-8, 1e-3};  // times the extent
    // Relative distances from the tolerance: 0 is right at it, 1e-15 is a few last bits away, -2
    // puts the point at -epsilon, behind the plane, and 5 at six times epsilon.
    const double steps[] = {0.0, 1e-15, -1e-15, 1e-9, -1e-9, 1e-6, -1e-6, 1e-3, -1e-3, -2.0, 5.0};
    for (const double scale : scales) {
        // Two corners differ by at most 2 * scale on each axis, so they are at most 2 * sqrt(3),
        // about 3.46, times scale apart, and 4 covers that. The query points stay much closer to
        // corner 0.
        const double extent = 4.0 * scale;  // corners within [-scale, scale], points within extent of corner 0
        for (int trial = 0; trial < 400; ++trial) {
            Vector3 pts[3];
            // Braces evaluate their entries from left to right, so x, y and z take the generated
            // numbers in a fixed order.
            for (Vector3& p : pts) p = Vector3{unit(), unit(), unit()} * scale;
            // The 400 trials give each of the five shapes 80 turns; remainder 0 keeps the random
            // triangle.
            switch (trial % 5) {
                case 1: pts[2] = pts[0] + (pts[1] - pts[0]) * 0.5; break;  // collinear
                case 2: pts[1] = pts[0]; break;                            // coincident corners
                case 3: pts[2] = pts[1] + Vector3{1e-9, -2e-9, 1e-9} * scale; break;  // sliver
                case 4:                                                              // tiny
                    // Edges of about 1e-12 next to coordinates near 1 keep only a few significant
                    // digits, so the computed normal is rough.
                    pts[1] = pts[0] + Vector3{3e-12, 1e-12, -2e-12} * scale;
                    pts[2] = pts[0] + Vector3{-1e-12, 2e-12, 1e-12} * scale;
                    break;
                default: break;
            }
            // Coincident corners give the stand-by normal (1, 0, 0), so the query points below are
            // still well defined.
            const Vector3 n = TriangleNormal(pts[0], pts[1], pts[2]);
            for (const double tolerance : tolerances) {
                const double epsilon = tolerance * extent;
                for (const double step : steps) {
                    // epsilon (1 + step) along the normal from corner 0, and slid sideways.
                    const Vector3 up = pts[0] + n * (epsilon * (1.0 + step));
                    // The offset is random on all three axes, so it can also change the height, by
                    // far more than epsilon.
                    const Vector3 slid = up + Vector3{unit(), unit(), unit()} * (0.1 * scale);
                    for (const Vector3& q : {up, slid}) {
                        // The plain function is the reference, so no expected answers are stored.
                        // The loops make 176000 comparisons, and ASSERT stops at the first
                        // mismatch instead of flooding the log.
                        ASSERT_EQ(AboveTriangleQuick(pts, 0, 1, 2, q, epsilon, extent),
                                  AboveTriangle(pts, 0, 1, 2, q, epsilon))
                            << "scale " << scale << " trial " << trial << " tolerance " << tolerance << " step " << step;
                    }
                }
            }
        }
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "base/Vector3.h"

using namespace hullsmith;

namespace {

struct Cleaned {
    bool ok = false;
    uint32_t kept = 0xDEADBEEF;
    std::vector<Vector3> points;
    Vector3 scale = {-7, -7, -7};
};

Cleaned Clean(const std::vector<Vector3>& in, double epsilon, bool withScale = true) {
    Cleaned c;
    c.points.assign(in.size() > 8 ? in.size() : 8, Vector3{0, 0, 0});
    c.ok = HullBuilder().CleanPoints(static_cast<uint32_t>(in.size()), in.empty() ? nullptr : &in[0].x, 24, c.kept,
                                     c.points.data(), epsilon, withScale ? &c.scale : nullptr);
    c.points.resize(c.ok ? c.kept : 0);
    return c;
}

std::vector<Vector3> CubeCorners(double lo, double hi) {
    std::vector<Vector3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
    return c;
}

void ExpectPoint(const Vector3& p, double x, double y, double z) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
    EXPECT_EQ(p.z, z);
}

constexpr double kEps = 0.0010000000474974513;
constexpr double kPoint = 0.009999999776482582;
constexpr double kFlat = 0.05000000074505806;

}  // namespace

TEST(CleanPoints, ZeroPointsFailWithoutWritingAnything) {
    const Cleaned c = Clean({}, kEps);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.kept, 0xDEADBEEFu);
    EXPECT_EQ(c.scale.x, -7.0);
}

TEST(CleanPoints, DegenerateInputBecomesABoxInCallerUnits) {
    struct Case {
        const char* name;
        std::vector<Vector3> in;
        Vector3 lo, hi;
    } cases[] = {
        {"one point", {{1, 2, 3}}, {1 - kPoint, 2 - kPoint, 3 - kPoint}, {1 + kPoint, 2 + kPoint, 3 + kPoint}},
        {"two points", {{0, 0, 0}, {2, 2, 2}}, {-1, -1, -1}, {3, 3, 3}},
        {"flat", {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 2, 5}}, {-0.5, -1, 5 - kFlat}, {1.5, 3, 5 + kFlat}},
        {"line along x", {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}}, {-2, -kFlat * 4, -kFlat * 4}, {6, kFlat * 4, kFlat * 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cleaned r = Clean(c.in, kEps);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.kept, 8u);
        ExpectPoint(r.scale, 1, 1, 1);
        // Lower face counter-clockwise seen from above, then the upper face.
        ExpectPoint(r.points[0], c.lo.x, c.lo.y, c.lo.z);
        ExpectPoint(r.points[1], c.hi.x, c.lo.y, c.lo.z);
        ExpectPoint(r.points[2], c.hi.x, c.hi.y, c.lo.z);
        ExpectPoint(r.points[3], c.lo.x, c.hi.y, c.lo.z);
        ExpectPoint(r.points[4], c.lo.x, c.lo.y, c.hi.z);
        ExpectPoint(r.points[6], c.hi.x, c.hi.y, c.hi.z);
    }
}

TEST(CleanPoints, CloudWithVolumeIsNormalisedAndMerged) {
    const Cleaned cube = Clean(CubeCorners(-1, 1), kEps);
    ASSERT_TRUE(cube.ok);
    ASSERT_EQ(cube.kept, 8u);
    ExpectPoint(cube.scale, 2, 2, 2);
    for (const Vector3& p : cube.points) {
        EXPECT_EQ(std::fabs(p.x), 0.5);
        EXPECT_EQ(std::fabs(p.y), 0.5);
        EXPECT_EQ(std::fabs(p.z), 0.5);
    }

    std::vector<Vector3> repeated = CubeCorners(-1, 1);
    repeated.push_back(repeated[5]);
    EXPECT_EQ(Clean(repeated, kEps).kept, 8u);

    // The near point replaces the corner in place, being farther from the centre.
    std::vector<Vector3> near = CubeCorners(-1, 1);
    near.push_back({1, 1, 1.0005});
    const Cleaned merged = Clean(near, kEps);
    ASSERT_EQ(merged.kept, 8u);
    // Normalised by the new extent on z.
    const double extentZ = 1.0005 - -1.0;
    EXPECT_EQ(merged.points[7].x, 0.5);
    EXPECT_EQ(merged.points[7].y, 0.5);
    EXPECT_EQ(merged.points[7].z, 1.0005 * (1.0 / extentZ));
}

TEST(CleanPoints, WithoutScaleNothingIsNormalised) {
    const Cleaned c = Clean(CubeCorners(-1, 1), kEps, false);
    ASSERT_EQ(c.kept, 8u);
    ExpectPoint(c.points[7], 1, 1, 1);
    // The epsilon then works in input units: 0.6 apart merges under 1.
    std::vector<Vector3> in = CubeCorners(-1, 1);
    in.push_back({0.4, 0.4, 0.4});
    EXPECT_EQ(Clean(in, 0.7, false).kept, 8u);
}

TEST(CleanPoints, EverythingMergedBecomesATinyBoxInNormalisedUnits) {
    const Cleaned c = Clean(CubeCorners(-1, 1), 2.0);
    ASSERT_EQ(c.kept, 8u);
    ExpectPoint(c.scale, 2, 2, 2);
    ExpectPoint(c.points[0], -0.5 - kPoint, -0.5 - kPoint, -0.5 - kPoint);
    ExpectPoint(c.points[6], -0.5 + kPoint, -0.5 + kPoint, -0.5 + kPoint);
}

// A kept point takes a farther newcomer's place only while every point it
// stands for stays within epsilon of the newcomer on every axis (strict);
// otherwise the newcomer merges into it unchanged. Points along x beside the
// corners of the cube +-1, epsilon 1/8 in input units (all values exact).
TEST(CleanPoints, ReplacementKeepsEveryMergedPointNear) {
    struct Case {
        const char* name;
        std::vector<double> xs;    // the added points, (x, 0.5, 0.5) in this order
        std::vector<double> kept;  // x of the kept points after the corners
    } cases[] = {
        {"within reach of all: each newcomer replaces", {0.5, 0.5625, 0.609375}, {0.609375}},
        {"a chain stops where the first point falls out of reach", {0.5, 0.5625, 0.625, 0.6875}, {0.5625, 0.6875}},
        {"a nearer point merged unchanged holds the kept one", {0.5, 0.4375, 0.5625}, {0.5}},
        {"a nearer newcomer never replaces", {0.5, 0.4375}, {0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector3> in = CubeCorners(-1, 1);
        for (double x : c.xs) in.push_back({x, 0.5, 0.5});
        const Cleaned r = Clean(in, 0.125, false);
        ASSERT_EQ(r.kept, 8 + c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k) ExpectPoint(r.points[8 + k], c.kept[k], 0.5, 0.5);
    }
}

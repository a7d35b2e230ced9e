#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "grow/FarthestPoint.h"

using namespace hullsmith;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<Vector3> UnitCubeCorners() {
    std::vector<Vector3> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    return corners;
}

// Points on the unit circle in z = 0 at the given angles in degrees.
std::vector<Vector3> CirclePoints(const std::vector<double>& degrees) {
    std::vector<Vector3> points;
    for (double d : degrees) {
        const double a = d * 3.14159265358979323846 / 180;
        points.push_back({std::cos(a), std::sin(a), 0});
    }
    return points;
}

}  // namespace

struct FarthestCase {
    const char* name;
    std::vector<Vector3> points;
    Vector3 dir;
    int expected;
};

TEST(FarthestPoint, GreatestProjectionLowestIndexOnTies) {
    const FarthestCase cases[] = {
        {"first of tied maxima", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {1, 0, 0}, 1},
        {"empty", {}, {1, 0, 0}, 0},
        {"single", {{-4, 0, 0}}, {1, 0, 0}, 0},
        {"negative direction", {{0, 0, 0}, {1, 0, 0}, {-2, 0, 0}}, {-1, 0, 0}, 2},
        {"direction need not be unit", {{0, 1, 0}, {0, 3, 0}, {0, 2, 0}}, {0, 50, 0}, 1},
        {"all tie", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {0, 0, 1}, 0},
        {"nan never wins later", {{0, 0, 0}, {kNaN, 0, 0}, {1, 0, 0}, {kNaN, 9, 9}}, {1, 0, 0}, 2},
        {"nan first keeps index 0", {{kNaN, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 0, 0}, 0},
    };
    for (const FarthestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, FarthestPoint(c.points.data(), int(c.points.size()), c.dir));
    }
}

struct AllowedCase {
    const char* name;
    std::vector<Vector3> points;
    std::vector<int32_t> allow;
    Vector3 dir;
    int expected;
};

TEST(FarthestAllowedPoint, SkipsDisallowedPoints) {
    const AllowedCase cases[] = {
        {"nothing allowed", {{0, 0, 0}, {1, 0, 0}}, {0, 0}, {1, 0, 0}, -1},
        {"empty", {}, {}, {1, 0, 0}, -1},
        {"only the last allowed", {{5, 0, 0}, {9, 0, 0}, {-3, 0, 0}}, {0, 0, 1}, {1, 0, 0}, 2},
        {"farthest disallowed", {{0, 0, 0}, {9, 0, 0}, {4, 0, 0}}, {1, 0, 1}, {1, 0, 0}, 2},
        {"tie goes to the lowest allowed", {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {0, 1, 1}, {1, 0, 0}, 1},
        {"any non-zero flag counts", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {1, 3, 7}, {1, 0, 0}, 1},
        {"nan never wins", {{0, 0, 0}, {kNaN, 0, 0}}, {1, 1}, {1, 0, 0}, 0},
        {"nan as first allowed stays", {{9, 0, 0}, {kNaN, 0, 0}, {1, 0, 0}}, {0, 1, 1}, {1, 0, 0}, 1},
    };
    for (const AllowedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, FarthestAllowedPoint(c.points.data(), int(c.points.size()), c.dir, c.allow.data()));
    }
}

TEST(StableFarthestPoint, SharpCornerIsConfirmed) {
    const std::vector<Vector3> corners = UnitCubeCorners();
    std::vector<int32_t> allow(8, ALLOW_CANDIDATE);
    const Vector3 dir = {1, 1.1, 0.9};
    EXPECT_EQ(7, StableFarthestPoint(corners.data(), 8, dir, allow.data()));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, ALLOW_CONFIRMED}), allow);

    // Confirmed points come back at once with the flags left as they are.
    EXPECT_EQ(7, StableFarthestPoint(corners.data(), 8, dir, allow.data()));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, ALLOW_CONFIRMED}), allow);
}

TEST(StableFarthestPoint, MiddleOfAFlatFaceIsRejected) {
    // The middle of the top face is first, so it wins the ties along the face
    // normal; every tilted probe answers one of the face's corners instead.
    std::vector<Vector3> points = {{0.5, 0.5, 1}};
    for (const Vector3& c : UnitCubeCorners()) points.push_back(c);
    const int n = int(points.size());
    std::vector<int32_t> allow(n, ALLOW_CANDIDATE);

    const int answer = StableFarthestPoint(points.data(), n, {0, 0, 1}, allow.data());
    ASSERT_GE(answer, 1);
    EXPECT_EQ(1.0, points[answer].z) << "a corner of the top face";
    EXPECT_EQ(ALLOW_REJECTED, allow[0]);
    EXPECT_EQ(ALLOW_CONFIRMED, allow[answer]);
    for (int i = 1; i < n; ++i) {
        if (i != answer) {
            EXPECT_EQ(ALLOW_CANDIDATE, allow[i]) << i;
        }
    }

    // The rejection lasts: another call with the same flags never returns it.
    EXPECT_EQ(answer, StableFarthestPoint(points.data(), n, {0, 0, 1}, allow.data()));
    EXPECT_EQ(ALLOW_REJECTED, allow[0]);
}

TEST(StableFarthestPoint, ConfirmedFlagSkipsTheConeTest) {
    // The same flat middle point, marked confirmed beforehand, is returned as is.
    std::vector<Vector3> points = {{0.5, 0.5, 1}};
    for (const Vector3& c : UnitCubeCorners()) points.push_back(c);
    std::vector<int32_t> allow(points.size(), ALLOW_CANDIDATE);
    allow[0] = ALLOW_CONFIRMED;
    EXPECT_EQ(0, StableFarthestPoint(points.data(), int(points.size()), {0, 0, 1}, allow.data()));
    EXPECT_EQ(std::vector<int32_t>(points.size() - 1, ALLOW_CANDIDATE), std::vector<int32_t>(allow.begin() + 1, allow.end()));
}

TEST(StableFarthestPoint, ExtremeOnlyInANarrowArcNeedsTheSweep) {
    // Along +z the probes tilt towards (-sin t, cos t, 0), so the circle point at
    // angle a answers the probes near t = a - 90. The candidate, a hair above the
    // circle, is the farthest along +z itself; it wins the probes of a 15 degree
    // arc (about 64 to 79) that holds no main probe but three sweep probes.
    std::vector<Vector3> points = CirclePoints({0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 157.5});
    points.back().z = 1e-9;
    const int n = int(points.size());
    std::vector<int32_t> allow(n, ALLOW_CANDIDATE);
    EXPECT_EQ(n - 1, StableFarthestPoint(points.data(), n, {0, 0, 1}, allow.data()));
    EXPECT_EQ(ALLOW_CONFIRMED, allow[n - 1]);

    // Squeezed between two close points its arc shrinks to 2 degrees, which no
    // two successive probes share: it is rejected and a circle point answers.
    points = CirclePoints({0, 30, 60, 90, 120, 150, 155.5, 159.5, 180, 210, 240, 270, 300, 330, 157.5});
    points.back().z = 1e-9;
    const int m = int(points.size());
    allow.assign(m, ALLOW_CANDIDATE);
    const int answer = StableFarthestPoint(points.data(), m, {0, 0, 1}, allow.data());
    EXPECT_EQ(ALLOW_REJECTED, allow[m - 1]);
    ASSERT_GE(answer, 0);
    EXPECT_NE(m - 1, answer);
    EXPECT_EQ(ALLOW_CONFIRMED, allow[answer]);
}

TEST(StableFarthestPoint, AnswersMinusOneWhenNothingIsAllowed) {
    const std::vector<Vector3> corners = UnitCubeCorners();
    std::vector<int32_t> allow(8, ALLOW_REJECTED);
    EXPECT_EQ(-1, StableFarthestPoint(corners.data(), 8, {1, 1, 1}, allow.data()));
    EXPECT_EQ(std::vector<int32_t>(8, ALLOW_REJECTED), allow);
    EXPECT_EQ(-1, StableFarthestPoint(corners.data(), 0, {1, 1, 1}, allow.data()));
}

TEST(StableFarthestPoint, RejectedPointsDropOutOfTheProbes) {
    // 90 points 4 degrees apart on a circle, all tied along +z: each one wins
    // an arc of 4 degrees, narrower than the 5 degree probe step, so the first
    // candidates fail. Once rejected they no longer compete in the probes, and
    // the arcs of the points left widen until one is confirmed.
    std::vector<double> degrees;
    for (int k = 0; k < 90; ++k) degrees.push_back(4.0 * k + 1.0);
    const std::vector<Vector3> points = CirclePoints(degrees);
    std::vector<int32_t> allow(points.size(), ALLOW_CANDIDATE);
    const int answer = StableFarthestPoint(points.data(), int(points.size()), {0, 0, 1}, allow.data());
    ASSERT_GT(answer, 0);
    EXPECT_EQ(ALLOW_CONFIRMED, allow[answer]);
    for (int i = 0; i < answer; ++i) EXPECT_EQ(ALLOW_REJECTED, allow[i]) << i;
    for (size_t i = answer + 1; i < points.size(); ++i) EXPECT_EQ(ALLOW_CANDIDATE, allow[i]) << i;
}

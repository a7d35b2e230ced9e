// Cuts of sound polytopes by planes no carve makes: found by the carve fuzzer,
// where they gave results with non-finite vertices or planes that
// CheckPolytope and CheckPolytopeTwins still accepted.
#include <gtest/gtest.h>

#include <limits>

#include "CarveTestSupport.h"
#include "carve/CropPolytope.h"
#include "support/PolytopeChecks.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;
using hullsmith::testing_support::CheckPolytopeStructure;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = 1.7292297604443629e-322;

using CropHostilePlaneTest = CarveTest;

}  // namespace

TEST_F(CropHostilePlaneTest, PlanesThatAreNotFiniteCutNothing) {
    const Plane planes[] = {
        {{-kInf, -kInf, -kInf}, -kInf},
        {{kNaN, 0, 0}, 0},
        {{1, 0, 0}, kNaN},
        {{0, 1, 0}, -kInf},
        {{0, kInf, 0}, -0.5},
    };
    PolytopePtr cube(MakeUnitCubePolytope());
    for (const Plane& plane : planes) {
        PolytopePtr cut(CropPolytope(*cube, plane));
        EXPECT_EQ(cut, nullptr) << plane.normal.x << " " << plane.normal.y << " " << plane.normal.z << " "
                                << plane.dist;
    }
}

// With no tolerance, a normal of denormal length still splits the box by the
// sign of x, but the planes meet nowhere finite: the cut must fail rather
// than make vertices at infinity.
TEST_F(CropHostilePlaneTest, DenormalNormalMakesNoVertexAtInfinity) {
    gPlaneTestEpsilon = 0.0;
    PolytopePtr box(MakeBoxPolytope({-1, -1, -1}, {1, 1, 1}));
    PolytopePtr cut(CropPolytope(*box, {{kDenormal, 0, 0}, 0}));
    EXPECT_EQ(cut, nullptr);
}

// The same crops with planes of ordinary size still work, and their results
// are sound surfaces.
TEST_F(CropHostilePlaneTest, OrdinaryPlanesStillCut) {
    PolytopePtr box(MakeBoxPolytope({-1, -1, -1}, {1, 1, 1}));
    for (const Plane& plane : {Plane{{1, 0, 0}, 0}, Plane{{0.6, 0.8, 0}, -0.25}, Plane{{0, 0, -1}, -0.999}}) {
        PolytopePtr cut(CropPolytope(*box, plane));
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(CheckPolytope(*cut), 1);
        EXPECT_EQ(CheckPolytopeStructure(*cut), "");
    }
}

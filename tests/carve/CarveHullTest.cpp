#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "CarveTestSupport.h"
#include "carve/CarveHull.h"
#include "carve/CropPolytope.h"
#include "carve/HullPlanes.h"
#include "grow/HullTriangle.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {

using CarveHullTest = CarveTest;

const std::vector<Vector3> kUnitCubeCorners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                               {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};


void CarveFromPoints(const std::vector<Vector3>& points, int planeLimit, double skin, Carved& out) {
    out.result = CarveHullFromPoints(points.data(), int(points.size()), 0, planeLimit, skin, 120, out.vertices,
                                     out.vertexCount, out.faceList, out.faceListLength);
}

// Every vertex has each coordinate at one of two values, and the eight
// combinations all occur; the face list is six faces of four.
void ExpectBox(const Carved& c, const Vector3& lo, const Vector3& hi) {
    ASSERT_EQ(1, c.result);
    ASSERT_EQ(8, c.vertexCount);
    ASSERT_EQ(31, c.faceListLength);
    EXPECT_EQ(6, c.faceList[0]);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(4, c.faceList[1 + 5 * f]) << f;
    int corners = 0;
    for (int i = 0; i < 8; ++i) {
        const Vector3& v = c.vertices[i];
        ASSERT_TRUE(v.x == lo.x || v.x == hi.x) << v.x;
        ASSERT_TRUE(v.y == lo.y || v.y == hi.y) << v.y;
        ASSERT_TRUE(v.z == lo.z || v.z == hi.z) << v.z;
        corners |= 1 << ((v.x == hi.x) * 4 + (v.y == hi.y) * 2 + (v.z == hi.z));
    }
    EXPECT_EQ(0xFF, corners);
}

}  // namespace

TEST_F(CarveHullTest, UnitCubeWithSkinGivesTheInflatedCube) {
    Carved c;
    CarveFromPoints(kUnitCubeCorners, 35, 0.1, c);
    ExpectBox(c, {-0.1, -0.1, -0.1}, {1 + 0.1, 1 + 0.1, 1 + 0.1});
    // The tolerance follows the grown box, before its sides were moved.
    EXPECT_EQ(0.0010000000474974513 * std::sqrt(3 * 1.5 * 1.5), gPlaneTestEpsilon);
    EXPECT_EQ(0, WorkingTriangles.count);
}

TEST_F(CarveHullTest, WithoutCutsTheOutputIsTheGrownBox) {
    const double skin = 0.1;
    const double grow = 2.5 * skin;
    const double moved = 0.5 * std::sqrt(3.0);
    {
        SCOPED_TRACE("cube: every side parallel to a plane moves out");
        Carved c;
        CarveFromPoints(kUnitCubeCorners, 0, skin, c);
        ExpectBox(c, {0 - grow - moved, 0 - grow - moved, 0 - grow - moved},
                  {1 + grow + moved, 1 + grow + moved, 1 + grow + moved});
    }
    {
        SCOPED_TRACE("regular tetrahedron: no plane near an axis, no side moves");
        const std::vector<Vector3> tetrahedron = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        Carved c;
        CarveFromPoints(tetrahedron, 0, skin, c);
        ExpectBox(c, {-1 - grow, -1 - grow, -1 - grow}, {1 + grow, 1 + grow, 1 + grow});
    }
}

TEST_F(CarveHullTest, TooFewPointsFailWithoutWritingOutputs) {
    Carved c;
    CarveFromPoints({}, 35, 0.1, c);
    EXPECT_EQ(0, c.result);
    CarveFromPoints({kUnitCubeCorners.begin(), kUnitCubeCorners.begin() + 3}, 35, 0.1, c);
    EXPECT_EQ(0, c.result);
    const std::vector<Vector3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    CarveFromPoints(flat, 35, 0.1, c);
    EXPECT_EQ(0, c.result);

    Plane plane{{1, 0, 0}, -1};
    c.result = CarveHull(kUnitCubeCorners.data(), 3, &plane, 1, 35, c.vertices, c.vertexCount, c.faceList,
                         c.faceListLength, 0.1);
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(-1, plane.dist);
    EXPECT_EQ(nullptr, c.vertices);
    EXPECT_EQ(nullptr, c.faceList);
    EXPECT_EQ(-7, c.vertexCount);
    EXPECT_EQ(-7, c.faceListLength);
}

TEST_F(CarveHullTest, CarveShiftsPlanesAndStopsAtThePlaneLimit) {
    // Three cube planes and a plane limit of 2: the first two planes cut,
    // the third is never tried.
    Plane planes[3] = {{{1, 0, 0}, -1}, {{0, 1, 0}, -1}, {{0, 0, 1}, -1}};
    Carved c;
    c.result = CarveHull(kUnitCubeCorners.data(), 8, planes, 3, 2, c.vertices, c.vertexCount, c.faceList,
                         c.faceListLength, 0.5);
    ASSERT_EQ(1, c.result);
    EXPECT_EQ(-1.5, planes[0].dist);
    EXPECT_EQ(-1.5, planes[2].dist);
    double maxX = -1e9, maxY = -1e9, maxZ = -1e9;
    for (int i = 0; i < c.vertexCount; ++i) {
        maxX = std::fmax(maxX, c.vertices[i].x);
        maxY = std::fmax(maxY, c.vertices[i].y);
        maxZ = std::fmax(maxZ, c.vertices[i].z);
    }
    EXPECT_EQ(1.5, maxX);
    EXPECT_EQ(1.5, maxY);
    EXPECT_GT(maxZ, 2.5);  // grown and moved, not cut
}

TEST_F(CarveHullTest, ChooseCutPlaneScoresAndSkips) {
    PolytopePtr cube(MakeUnitCubePolytope());
    const Plane half{{1, 0, 0}, -0.5};  // score 0.5
    const Plane quarterY{{0, 1, 0}, -0.75};
    const Plane halfY{{0, 1, 0}, -0.5};
    const double tilt = 0.08715574274765817;  // sin 5 degrees
    const Plane tilted5{{-std::sqrt(1 - tilt * tilt), tilt, 0}, -0.01};
    const double nudge = 0.01745240643728351;  // sin 1 degree
    const Plane tilted1{{-std::sqrt(1 - nudge * nudge), nudge, 0}, -0.01};
    struct Case {
        const char* name;
        std::vector<Plane> planes;
        double minScore;
        int expected;
    } cases[] = {
        {"best score wins", {quarterY, half}, kMinimumCutScore, 1},
        {"equal scores: earlier wins", {halfY, half}, kMinimumCutScore, 0},
        {"nothing above", {{{1, 0, 0}, -1}, {{0, 0, -1}, 0}}, kMinimumCutScore, -1},
        {"best equal to the minimum", {half}, 0.5, -1},
        {"best above the minimum", {half}, 0.49, 0},
        {"not parallel to face 0", {tilted5}, 0, 0},
        {"parallel to face 0 with a vertex below", {tilted1}, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ChooseCutPlane(c.planes.data(), int(c.planes.size()), *cube, c.minScore)) << c.name;
    }

    // A candidate equal to a face in all four components is never chosen,
    // even when vertices lie above it.
    cube->mPlanes.items[1] = half;
    EXPECT_EQ(-1, ChooseCutPlane(&half, 1, *cube, kMinimumCutScore));
    // The best score blocked, the next one wins; on a tie the earlier again.
    const Plane blockedFirst[3] = {quarterY, half, halfY};
    EXPECT_EQ(2, ChooseCutPlane(blockedFirst, 3, *cube, kMinimumCutScore));
    const Plane quarterZ{{0, 0, 1}, -0.75};
    const Plane tiedBehind[3] = {half, quarterY, quarterZ};
    EXPECT_EQ(1, ChooseCutPlane(tiedBehind, 3, *cube, kMinimumCutScore));
    Plane almost = half;
    almost.dist = std::nextafter(-0.5, 0.0);
    EXPECT_EQ(0, ChooseCutPlane(&almost, 1, *cube, kMinimumCutScore));
}

TEST_F(CarveHullTest, ThinPolytopeScoresItsHeightAboveThePlane) {
    // Extent 0.0004 along x, below the tolerance: the score is the height 0.0002.
    PolytopePtr slab(MakeBoxPolytope({0, 0, 0}, {0.0004, 1, 1}));
    const Plane middle{{1, 0, 0}, -0.0002};
    EXPECT_EQ(0, ChooseCutPlane(&middle, 1, *slab, 0.00019));
    EXPECT_EQ(-1, ChooseCutPlane(&middle, 1, *slab, 0.0002));
}

TEST_F(CarveHullTest, FaceListListsEveryRunInOrder) {
    Plane planes[1] = {{{1, 0, 0}, -0.5}};
    Carved c;
    c.result = CarveHull(kUnitCubeCorners.data(), 8, planes, 1, 1, c.vertices, c.vertexCount, c.faceList,
                         c.faceListLength, 1e-9);
    ASSERT_EQ(1, c.result);
    ASSERT_EQ(31, c.faceListLength);
    EXPECT_EQ(6, c.faceList[0]);
    // Face 1 of the box is gone; the cap (x = 0.5 + skin) comes last with
    // the vertices the crop made, in chain order.
    const std::vector<int> cap(c.faceList + 26, c.faceList + 31);
    EXPECT_EQ((std::vector<int>{4, 5, 4, 7, 6}), cap);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(0.5 + 1e-9, c.vertices[i].x);
}

namespace {
// A directed edge of some face whose reverse belongs to no face.
bool HasOpenEdge(const Polytope& p) {
    std::vector<std::pair<int, int>> directed;
    for (int start = 0; start < p.mEdges.count;) {
        int end = start + 1;
        while (end < p.mEdges.count && p.mEdges.items[end].mFace == p.mEdges.items[start].mFace) ++end;
        for (int i = start; i < end; ++i)
            directed.push_back({p.mEdges.items[i].mVertex, p.mEdges.items[i + 1 < end ? i + 1 : start].mVertex});
        start = end;
    }
    for (const auto& e : directed) {
        bool reversed = false;
        for (const auto& r : directed) reversed = reversed || (r.first == e.second && r.second == e.first);
        if (!reversed) return true;
    }
    return false;
}
}  // namespace

TEST_F(CarveHullTest, CutWhoseTwinsDoNotMatchIsNotAdopted) {
    // On this cloud the crop's face walk, at a face that runs from under
    // through two vertices in the cutting plane to over, leaves twins that
    // do not match; CheckPolytope accepts the result, which has a hole.
    const std::vector<Vector3> points = {{-5, -7, 0}, {-4, -8, 7}, {-8, -6, -4}, {-5, -2, -8}, {-4, 2, -5}};
    const double skin = 0.75;
    PodArray<Plane> planes;
    ASSERT_EQ(1, HullPlanesWithBevels(points.data(), 5, 0, planes, 120));
    std::vector<Plane> copy(planes.items, planes.items + planes.count);

    PolytopePtr carved(CarvePolytope(points.data(), 5, planes.items, planes.count, 35, skin));
    ASSERT_NE(nullptr, carved);
    EXPECT_EQ(1, CheckPolytopeTwins(*carved));
    EXPECT_FALSE(HasOpenEdge(*carved));

    // The carve stopped with a cut left that CheckPolytope alone would adopt.
    const int next = ChooseCutPlane(planes.items, planes.count, *carved, kMinimumCutScore);
    ASSERT_GE(next, 0);
    PolytopePtr broken(CropPolytope(*carved, planes.items[next]));
    ASSERT_NE(nullptr, broken);
    EXPECT_EQ(1, CheckPolytope(*broken));
    EXPECT_EQ(0, CheckPolytopeTwins(*broken));
    EXPECT_TRUE(HasOpenEdge(*broken));

    // The emitted hull is the adopted polytope.
    Carved c;
    c.result = CarveHull(points.data(), 5, copy.data(), int(copy.size()), 35, c.vertices, c.vertexCount, c.faceList,
                         c.faceListLength, skin);
    ASSERT_EQ(1, c.result);
    EXPECT_EQ(carved->mVertices.count, c.vertexCount);
    EXPECT_EQ(1 + carved->mPlanes.count + carved->mEdges.count, c.faceListLength);
}

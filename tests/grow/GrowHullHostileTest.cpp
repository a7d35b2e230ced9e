// Hull growth on clouds found by the BuildHull fuzzer.
#include <gtest/gtest.h>

#include <vector>

#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"
#include "base/Vector3.h"

using namespace hullsmith;

// A cluster a few units wide at 1e6 beside a point at -1e15: the tolerance
// (0.001 of the diagonal) swallows the whole cluster, every fan triangle
// counts as a sliver, and the repair used to tear the mesh down to two
// triangles whose neighbours were gone, reported as success. BuildHull then
// handed out an open surface. The growth must report such a mesh as a
// failure and leave the table empty.
TEST(GrowHullHostileTest, TornMeshIsAFailure) {
    const Vector3 points[] = {
        {999996, 999997.99999999988, 999998},
        {999997.99999999988, 999996, 999998.99999999988},
        {1000001, 999997.99999999988, 999998},
        {999996, 999996, 999996},
        {999996, 1000001, 999998},
        {-999999999999999.88, -999999999999999.88, -999999999999999.88},
    };
    ASSERT_EQ(WorkingTriangles.count, 0);
    EXPECT_EQ(GrowHull(points, 6, 0), 0);
    EXPECT_EQ(WorkingTriangles.count, 0);
    EXPECT_EQ(WorkingTriangles.items, nullptr);
}

// Extreme points 0.003 apart in a cloud 1e6 across (merging turned off): the
// start tetrahedron is thinner than the tolerance, so the repair's test for
// triangles facing the inside cannot see, and the growth used to leave a fold
// whose large triangle faced the inside, with a hull vertex 7e5 above it. Such
// a mesh is a failure, not a hull.
TEST(GrowHullHostileTest, FoldedMeshIsAFailure) {
    std::vector<Vector3> points = {
        {999999.99200000009, 999999.99400000006, 999999.99399999995},
        {-3.0000000000000004, 1000000.0000000001, 999999.99199999997},
        {999999.99200000009, 999999.99200000009, 999999.99199999997},
        {999999.99200000009, 999999.99200000009, 999999.99199999997},
    };
    for (int i = 0; i < 6; ++i) points.push_back({-3.0000000000000004, -3, -2.9999999999999996});
    points.push_back({999999.99500000011, 999999.99200000009, 999999.99199999997});
    points.push_back({999999.99200000009, 999999.99200000009, 999999.99199999997});
    points.push_back({999999.99200000009, 999999.99200000009, -2.9999999999999996});
    for (int i = 0; i < 17; ++i) points.push_back({-3.0000000000000004, -3, -2.9999999999999996});
    points.push_back({-3.0000000000000004, -3, 999999.99399999995});
    ASSERT_EQ(points.size(), 31u);
    ASSERT_EQ(WorkingTriangles.count, 0);
    EXPECT_EQ(GrowHull(points.data(), static_cast<int>(points.size()), 0), 0);
    EXPECT_EQ(WorkingTriangles.count, 0);
}

// The same cloud without the near-duplicate corner grows a sound hull.
TEST(GrowHullHostileTest, SameCloudWithoutTheNearDuplicateGrows) {
    const Vector3 points[] = {
        {-3, 1e6, 1e6}, {1e6, 1e6, 1e6}, {-3, -3, -3}, {1e6, 1e6, -3}, {-3, -3, 1e6}, {0, 0, 0},
    };
    ASSERT_EQ(WorkingTriangles.count, 0);
    ASSERT_EQ(GrowHull(points, 6, 0), 1);
    int live = 0;
    for (int i = 0; i < WorkingTriangles.count; ++i) {
        if (WorkingTriangles.items[i] == nullptr) continue;
        ++live;
        DestroyHullTriangle(WorkingTriangles.items[i]);
    }
    WorkingTriangles.Release();
    EXPECT_EQ(live, 6);
}

// A cluster 1e-7 wide beside points 3 away (merging off): the growth used to
// end with two closed tetrahedra joined at an edge, each wired to the other's
// triangles there, so that every neighbour answered but the edge had four
// triangles. Not one sphere: a failure.
TEST(GrowHullHostileTest, PiecesJoinedAtAnEdgeAreAFailure) {
    const Vector3 points[] = {
        {-9.9999999999999982e-08, 0, 0},
        {0, -9.9999999999999982e-08, -9.9999999999999982e-08},
        {-9.9999999999999982e-08, -9.9999999999999982e-08, -9.9999999999999982e-08},
        {-9.9999999999999982e-08, -9.9999999999999982e-08, -3},
        {-3, -3, 0},
        {0, 0, 0},
        {0, 0, -3},
        {-3, -9.9999999999999982e-08, -9.9999999999999982e-08},
    };
    ASSERT_EQ(WorkingTriangles.count, 0);
    EXPECT_EQ(GrowHull(points, 8, 0), 0);
    EXPECT_EQ(WorkingTriangles.count, 0);
}

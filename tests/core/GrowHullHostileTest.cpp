// Hull growth on clouds found by the BuildHull fuzzer.
#include <gtest/gtest.h>

#include "hull/core/GrowHull.h"
#include "hull/core/HullTriangle.h"
#include "hull/core/Vector3.h"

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

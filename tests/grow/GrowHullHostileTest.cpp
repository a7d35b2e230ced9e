// Hull growth on clouds found by the BuildHull fuzzer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"
#include "base/Vector3.h"
#include "grow/WorkingTableFixture.h"

using namespace hullsmith;
using testing_support::IsClosedAndWired;
using testing_support::LiveTriangles;
using testing_support::MeshVertices;

namespace {

// Clouds on which the growth itself ends torn or folded. Such a mesh is no
// hull; it is rebuilt as the exact hull of the growth's vertices, taking in
// the points the fold left outside.
struct BrokenGrowth {
    const char* name;
    std::vector<Vector3> points;
};

std::vector<BrokenGrowth> BrokenGrowths() {
    std::vector<BrokenGrowth> cases;
    // A cluster a few units wide at 1e6 beside a point at -1e15: the
    // tolerance (0.001 of the diagonal) swallows the whole cluster, every fan
    // triangle counts as a sliver, and the repair tears the mesh down to two
    // triangles whose neighbours are gone.
    cases.push_back({"torn",
                     {
                         {999996, 999997.99999999988, 999998},
                         {999997.99999999988, 999996, 999998.99999999988},
                         {1000001, 999997.99999999988, 999998},
                         {999996, 999996, 999996},
                         {999996, 1000001, 999998},
                         {-999999999999999.88, -999999999999999.88, -999999999999999.88},
                     }});
    // Extreme points 0.003 apart in a cloud 1e6 across (merging turned off):
    // the start tetrahedron is thinner than the tolerance, so the repair's
    // test for triangles facing the inside cannot see, and the growth leaves
    // a fold whose large triangle faces the inside, with a hull vertex 7e5
    // above it.
    std::vector<Vector3> folded = {
        {999999.99200000009, 999999.99400000006, 999999.99399999995},
        {-3.0000000000000004, 1000000.0000000001, 999999.99199999997},
        {999999.99200000009, 999999.99200000009, 999999.99199999997},
        {999999.99200000009, 999999.99200000009, 999999.99199999997},
    };
    for (int i = 0; i < 6; ++i) folded.push_back({-3.0000000000000004, -3, -2.9999999999999996});
    folded.push_back({999999.99500000011, 999999.99200000009, 999999.99199999997});
    folded.push_back({999999.99200000009, 999999.99200000009, 999999.99199999997});
    folded.push_back({999999.99200000009, 999999.99200000009, -2.9999999999999996});
    for (int i = 0; i < 17; ++i) folded.push_back({-3.0000000000000004, -3, -2.9999999999999996});
    folded.push_back({-3.0000000000000004, -3, 999999.99399999995});
    cases.push_back({"folded", folded});
    // A cluster 1e-7 wide beside points 3 away (merging off): the growth
    // ends with two closed tetrahedra joined at an edge, each wired to the
    // other's triangles there, so that every neighbour answers but the edge
    // has four triangles. Not one sphere.
    cases.push_back({"pieces joined at an edge",
                     {
                         {-9.9999999999999982e-08, 0, 0},
                         {0, -9.9999999999999982e-08, -9.9999999999999982e-08},
                         {-9.9999999999999982e-08, -9.9999999999999982e-08, -9.9999999999999982e-08},
                         {-9.9999999999999982e-08, -9.9999999999999982e-08, -3},
                         {-3, -3, 0},
                         {0, 0, 0},
                         {0, 0, -3},
                         {-3, -9.9999999999999982e-08, -9.9999999999999982e-08},
                     }});
    return cases;
}

class GrowHullHostileTest : public testing_support::WorkingTableTest {};

// The greatest height of p above a live triangle's plane, the normal taken
// across the triangle's two shortest edges: the long thin triangles from a
// cluster to a far point have no usable normal across their long ones.
double GreatestRise(const Vector3* points, const Vector3& p) {
    double worst = -HUGE_VAL;
    for (const HullTriangle* t : LiveTriangles()) {
        const Vector3 c[3] = {points[t->vertex[0]], points[t->vertex[1]], points[t->vertex[2]]};
        int far = 0;  // the corner opposite the longest edge
        double longest = -1.0;
        for (int k = 0; k < 3; ++k) {
            const double edge = Length(c[(k + 2) % 3] - c[(k + 1) % 3]);
            if (edge > longest) longest = edge, far = k;
        }
        const Vector3& a = c[far];
        const Vector3 n = Normalize(Cross(c[(far + 1) % 3] - a, c[(far + 2) % 3] - a));
        worst = std::fmax(worst, Dot(n, p - a));
    }
    return worst;
}

}  // namespace

// The rebuilt mesh is closed and wired, convex (no vertex above a triangle
// beyond rounding), and holds every point within the growth tolerance.
TEST_F(GrowHullHostileTest, TornOrFoldedGrowthIsRebuiltFromItsVertices) {
    for (const BrokenGrowth& c : BrokenGrowths()) {
        SCOPED_TRACE(c.name);
        testing_support::EmptyWorkingTriangles();
        const int count = static_cast<int>(c.points.size());
        Vector3 lo = c.points[0], hi = lo;
        for (const Vector3& p : c.points) GrowBounds(lo, hi, p);
        const double extent = Length(hi - lo);
        const uint64_t repairs = gFoldRepairs.load();
        ASSERT_EQ(GrowHull(c.points.data(), count, 0), 1);
        EXPECT_EQ(gFoldRepairs.load(), repairs + 1);
        EXPECT_TRUE(IsClosedAndWired());
        for (int32_t v : MeshVertices()) EXPECT_LE(GreatestRise(c.points.data(), c.points[v]), 1e-9 * extent) << v;
        for (const Vector3& p : c.points) EXPECT_LE(GreatestRise(c.points.data(), p), 0.0010000000474974513 * extent);
    }
}

// The same cloud without the near-duplicate corner grows a sound hull.
TEST_F(GrowHullHostileTest, SameCloudWithoutTheNearDuplicateGrows) {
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

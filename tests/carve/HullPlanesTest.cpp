/*
 * Exercises HullPlanesWithBevels, which turns a point cloud into the planes of its convex hull
 * plus a bevel plane across each sharp edge, unless that bevel is nearly parallel to an earlier
 * plane. Hull building works in the global WorkingTriangles, so the tests also check that no
 * triangle is left there after success or failure. SharpEdges grows a hull of its own to confirm
 * that an input has the sharp edges a test relies on, then empties the global again. The last test
 * compares the fast and reference paths byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "carve/HullPlanes.h"
#include "grow/FarthestPoint.h"
#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"
#include "base/FastPaths.h"
#include "base/Trig.h"

using namespace hullsmith;

namespace {

const std::vector<Vector3> kUnitCubeCorners = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 1},
                                               {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}};

// A prism along z over the triangle (0,0), (-4,1), (-4,-1): its edge along
// z at the origin is sharp (interior angle 28 degrees).
std::vector<Vector3> Wedge() {
    std::vector<Vector3> points;
    for (double z : {0.0, 1.0}) {
        points.push_back({0, 0, z});
        points.push_back({-4, 1, z});
        points.push_back({-4, -1, z});
    }
    return points;
}

bool LiveTriangles() {
    for (int32_t i = 0; i < WorkingTriangles.count; ++i)
        if (WorkingTriangles.items[i] != nullptr) return true;
    return false;
}

// Hull edges whose triangle normals are more than 120 degrees apart.
int SharpEdges(const std::vector<Vector3>& points) {
    // EXPECT because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(1, GrowHull(points.data(), int(points.size()), 0));
    // Cosine falls as the angle grows, so "more than 120 degrees apart" becomes a dot product
    // below this value.
    const double cosBevel = RoundedCos(120 * kDegreesToRadians);
    int sharp = 0;
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        const HullTriangle* t = WorkingTriangles.items[i];
        if (t == nullptr) continue;
        const Vector3 nt = TriangleNormal(points[t->vertex[0]], points[t->vertex[1]], points[t->vertex[2]]);
        for (int k = 0; k < 3; ++k) {
            const HullTriangle* m = TriangleWithId(t->neighbour[k]);
            // Both triangles of an edge list each other as neighbours; counting from the lower id
            // takes the edge once.
            if (m == nullptr || m->id < t->id) continue;
            const Vector3 nm = TriangleNormal(points[m->vertex[0]], points[m->vertex[1]], points[m->vertex[2]]);
            sharp += Dot(nt, nm) < cosBevel;
        }
    }
    // The triangles must go before the count is reset, since the count is what bounds this loop.
    // Leftovers would show up in LiveTriangles and in the next hull.
    for (int32_t i = 0; i < WorkingTriangles.count; ++i)
        if (WorkingTriangles.items[i] != nullptr) DestroyHullTriangle(WorkingTriangles.items[i]);
    WorkingTriangles.count = 0;
    return sharp;
}

}  // namespace

TEST(HullPlanes, AngleConstants) {
    EXPECT_EQ(3.0, gParallelAngleDegrees);
    // Exact equality on purpose: the rounded cosine lies about 5e-8 below -0.5, and that shifts
    // which edges count as sharp.
    EXPECT_EQ(-0.5000000504735648, RoundedCos(120 * kDegreesToRadians));
}

// The cube's faces meet with normals 90 degrees apart, short of the 120 limit, so no bevel may
// appear. A vertex limit of 0 must still give the whole cube.
TEST(HullPlanes, CubeGivesItsSixFacePlanesOnly) {
    for (int vertexLimit : {0, 8, 20}) {
        SCOPED_TRACE(vertexLimit);
        PodArray<Plane> planes;
        ASSERT_EQ(1, HullPlanesWithBevels(kUnitCubeCorners.data(), 8, vertexLimit, planes, 120));
        EXPECT_FALSE(LiveTriangles());
        EXPECT_EQ(0, WorkingTriangles.count);
        ASSERT_EQ(6, planes.count);
        int seen[3][2] = {};
        for (int i = 0; i < planes.count; ++i) {
            const Plane& p = planes.items[i];
            const double c[3] = {p.normal.x, p.normal.y, p.normal.z};
            int axis = -1;
            for (int a = 0; a < 3; ++a) {
                if (c[a] == 0) continue;
                EXPECT_EQ(-1, axis) << "normal off an axis";
                axis = a;
            }
            ASSERT_NE(-1, axis);
            ASSERT_TRUE(c[axis] == 1 || c[axis] == -1);
            const bool positive = c[axis] > 0;
            ++seen[axis][positive];
            // Points on a plane satisfy dot(normal, p) + dist = 0, so the face x = 1 has dist -1
            // and the face x = 0 has dist 0.
            EXPECT_EQ(positive ? -1.0 : 0.0, p.dist);
        }
        // Six planes with one in each slot rules out a duplicate hiding a missing face.
        for (auto& axis : seen) {
            EXPECT_EQ(1, axis[0]);
            EXPECT_EQ(1, axis[1]);
        }
    }
}

TEST(HullPlanes, SharpEdgeGetsABisectingBevelThroughTheFarthestPoint) {
    const std::vector<Vector3> points = Wedge();
    // The wedge's side normals are (1, 4) and (1, -4) over sqrt(17), with dot product -15/17,
    // about -0.88 and below -0.5. Their sum points along +x, which is the bevel normal expected
    // below.
    ASSERT_EQ(1, SharpEdges(points));
    PodArray<Plane> planes;
    ASSERT_EQ(1, HullPlanesWithBevels(points.data(), int(points.size()), 0, planes, 120));
    EXPECT_FALSE(LiveTriangles());
    // Five faces (the sides' two triangles each collapse to one plane), then the bevel.
    ASSERT_EQ(6, planes.count);
    const Plane& bevel = planes.items[5];
    EXPECT_NEAR(1, bevel.normal.x, 1e-15);
    EXPECT_NEAR(0, bevel.normal.y, 1e-15);
    EXPECT_NEAR(0, bevel.normal.z, 1e-15);
    const int far = FarthestPoint(points.data(), int(points.size()), bevel.normal);
    EXPECT_EQ(-Dot(bevel.normal, points[far]), bevel.dist);
    // The side faces reach x = 1/sqrt(17), about 0.24, so the bevel is the one plane facing +x.
    for (int i = 0; i < 5; ++i) EXPECT_LT(planes.items[i].normal.x, 0.99) << i;

    // A blunter bevel angle leaves the edge alone.
    ASSERT_EQ(1, HullPlanesWithBevels(points.data(), int(points.size()), 0, planes, 160));
    EXPECT_EQ(5, planes.count);
}

TEST(HullPlanes, BevelNearlyParallelToAnEarlierPlaneIsDropped) {
    // The wedge's sharp edge bent outwards at its middle into two sharp
    // edges whose bisectors are about 2.3 degrees apart: one bevel survives.
    std::vector<Vector3> points = Wedge();
    // Each half of the edge tilts by atan(0.01 / 0.5), about 1.15 degrees, in opposite directions.
    // The bisectors thus differ by 2.3 degrees, within the 3 of gParallelAngleDegrees.
    points.push_back({0.01, 0, 0.5});
    ASSERT_EQ(2, SharpEdges(points));
    PodArray<Plane> planes;
    ASSERT_EQ(1, HullPlanesWithBevels(points.data(), int(points.size()), 0, planes, 120));
    EXPECT_FALSE(LiveTriangles());
    int bevels = 0;
    // Either bevel would have x near 0.9998, while the side faces stay near 0.24, so 0.99
    // separates them.
    for (int i = 0; i < planes.count; ++i) bevels += planes.items[i].normal.x > 0.99;
    EXPECT_EQ(1, bevels);
}

TEST(HullPlanes, FailuresLeaveNoPlaneAndNoTriangle) {
    PodArray<Plane> planes;
    // A plane put in beforehand makes the zero count below prove that a failing call clears the
    // output.
    planes.Push({{1, 0, 0}, 0});
    EXPECT_EQ(0, HullPlanesWithBevels(kUnitCubeCorners.data(), 3, 0, planes, 120));
    EXPECT_EQ(0, planes.count);
    // Four points are enough in number, but all lie in z = 0 and enclose no volume.
    const std::vector<Vector3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    planes.Push({{1, 0, 0}, 0});
    EXPECT_EQ(0, HullPlanesWithBevels(flat.data(), 4, 0, planes, 120));
    EXPECT_EQ(0, planes.count);
    EXPECT_EQ(0, WorkingTriangles.count);
}

TEST(HullPlanes, NearParallelPairsAreFoundAsEveryPairScanFindsThem) {
    // Dense caps and cylinders give chains of near-parallel triangles, whose
    // removals depend on the order the pairs are met in.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<std::vector<Vector3>> clouds(4);
    for (int i = 0; i < 600; ++i) {
        const double a = uniform(rng) * 3.14159, z = uniform(rng);
        clouds[0].push_back({std::cos(a), std::sin(a), z});                                    // cylinder
        // With z between 3 and 5 and x, y within 1, the normalised points stay within about 25
        // degrees of +z on the unit sphere.
        Vector3 p{uniform(rng), uniform(rng), 4 + uniform(rng)};
        clouds[1].push_back(p * (1.0 / Length(p)));                                            // flat cap
        clouds[2].push_back({uniform(rng), uniform(rng), 0.01 * uniform(rng)});                // thin slab
        clouds[3].push_back({uniform(rng), uniform(rng), uniform(rng)});                       // cube
    }
    for (size_t c = 0; c < clouds.size(); ++c) {
        for (int limit : {0, 64}) {
            SCOPED_TRACE(testing::Message() << "cloud " << c << ", limit " << limit);
            PodArray<Plane> planes[2];
            for (int reference = 0; reference < 2; ++reference) {
                // Lasts for one pass of the loop: planes[0] is filled with the reference switch
                // off, planes[1] with it on.
                const FastPathsScope paths(CurrentFastPathsWith(&FastPaths::reference, reference == 1));
                EXPECT_EQ(1, HullPlanesWithBevels(clouds[c].data(), int(clouds[c].size()), limit, planes[reference], 120));
            }
            // Has to hold before the memcmp, which sizes its read of both arrays by
            // planes[0].count.
            ASSERT_EQ(planes[1].count, planes[0].count);
            // Compares order as well as values, so a pair removed in a different order shows up
            // even if the same planes survive.
            EXPECT_EQ(0, std::memcmp(planes[0].items, planes[1].items, sizeof(Plane) * size_t(planes[0].count)));
        }
    }
}

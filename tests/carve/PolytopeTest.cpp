#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CarveTestSupport.h"
#include "carve/Polytope.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {

using PolytopeTestFixture = CarveTest;

constexpr double kPi = 3.14159265358979323846;

// A polytope with the given arrays, for building faulty cases by hand.
PolytopePtr MakePolytope(const std::vector<Vector3>& vertices, const std::vector<PolyEdge>& edges,
                         const std::vector<Plane>& planes) {
    PolytopePtr p(CreatePolytope(int(vertices.size()), int(edges.size()), int(planes.size())));
    for (size_t i = 0; i < vertices.size(); ++i) p->mVertices.items[i] = vertices[i];
    for (size_t i = 0; i < edges.size(); ++i) p->mEdges.items[i] = edges[i];
    for (size_t i = 0; i < planes.size(); ++i) p->mPlanes.items[i] = planes[i];
    return p;
}

// The triangle (0,0,0), (1,0,0), (0,1,0) in the plane z = 0, seen from +z,
// as one face with twins that are not -1 (which the face pass never reads).
PolytopePtr MakeTriangle() {
    return MakePolytope({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 1, 0}, {0, 2, 0}}, {{{0, 0, 1}, 0}});
}

}  // namespace

TEST(PolyEdge, IsAFourByteRecordInFieldOrder) {
    EXPECT_EQ(4u, sizeof(PolyEdge));
    PolyEdge e{-1, 200, 7};
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&e);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFF, bytes[1]);
    EXPECT_EQ(200, bytes[2]);
    EXPECT_EQ(7, bytes[3]);
}

TEST_F(PolytopeTestFixture, PlaneSideCountsTheToleranceAsCoplanar) {
    EXPECT_EQ(0, SIDE_COPLANAR);
    EXPECT_EQ(1, SIDE_UNDER);
    EXPECT_EQ(2, SIDE_OVER);
    gPlaneTestEpsilon = 0.25;  // a binary fraction, so the distances below are exact
    const Plane z0{{0, 0, 1}, 0};
    EXPECT_EQ(SIDE_COPLANAR, PlaneSideOf(z0, {0, 0, 0.25}));
    EXPECT_EQ(SIDE_COPLANAR, PlaneSideOf(z0, {0, 0, -0.25}));
    EXPECT_EQ(SIDE_OVER, PlaneSideOf(z0, {0, 0, std::nextafter(0.25, 1.0)}));
    EXPECT_EQ(SIDE_UNDER, PlaneSideOf(z0, {0, 0, std::nextafter(-0.25, -1.0)}));
}

TEST(PlaneTestEpsilon, LoadsAsSinglePrecisionThousandth) {
    // Every test that changes it puts the load value back.
    EXPECT_EQ(0.0010000000474974513, gPlaneTestEpsilon);
}

TEST_F(PolytopeTestFixture, UnitCubeIsTheFixedHalfEdgeTable) {
    PolytopePtr cube(MakeUnitCubePolytope());
    ASSERT_EQ(8, cube->mVertices.count);
    ASSERT_EQ(24, cube->mEdges.count);
    ASSERT_EQ(6, cube->mPlanes.count);
    EXPECT_EQ(8, cube->mVertices.capacity);
    EXPECT_EQ(24, cube->mEdges.capacity);
    EXPECT_EQ(6, cube->mPlanes.capacity);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ((i >> 2) & 1, cube->mVertices.items[i].x);
        EXPECT_EQ((i >> 1) & 1, cube->mVertices.items[i].y);
        EXPECT_EQ(i & 1, cube->mVertices.items[i].z);
    }
    const int twins[24] = {11, 23, 15, 16, 13, 21, 9, 18, 19, 6, 20, 0, 22, 4, 17, 2, 3, 14, 7, 8, 10, 5, 12, 1};
    const int starts[24] = {0, 1, 3, 2, 6, 7, 5, 4, 0, 4, 5, 1, 3, 7, 6, 2, 0, 2, 6, 4, 1, 5, 7, 3};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(twins[i], cube->mEdges.items[i].mTwin) << i;
        EXPECT_EQ(starts[i], cube->mEdges.items[i].mVertex) << i;
        EXPECT_EQ(i / 4, cube->mEdges.items[i].mFace) << i;
    }
    const Plane planes[6] = {{{-1, 0, 0}, 0}, {{1, 0, 0}, -1}, {{0, -1, 0}, 0},
                             {{0, 1, 0}, -1}, {{0, 0, -1}, 0}, {{0, 0, 1}, -1}};
    for (int f = 0; f < 6; ++f) ExpectSamePlane(planes[f], cube->mPlanes.items[f]);
    EXPECT_EQ(1, CheckPolytope(*cube));
    EXPECT_EQ(1, CheckPolytopeTwins(*cube));
}

TEST_F(PolytopeTestFixture, BoxTakesItsCornersByVertexBits) {
    PolytopePtr box(MakeBoxPolytope({-1, -2, -3}, {4, 5, 6}));
    const Vector3& v5 = box->mVertices.items[5];
    EXPECT_EQ(4, v5.x);
    EXPECT_EQ(-2, v5.y);
    EXPECT_EQ(6, v5.z);
    const Plane planes[6] = {{{-1, 0, 0}, -1}, {{1, 0, 0}, -4}, {{0, -1, 0}, -2},
                             {{0, 1, 0}, -5}, {{0, 0, -1}, -3}, {{0, 0, 1}, -6}};
    for (int f = 0; f < 6; ++f) ExpectSamePlane(planes[f], box->mPlanes.items[f]);
    PolytopePtr cube(MakeUnitCubePolytope());
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(cube->mEdges.items[i].mTwin, box->mEdges.items[i].mTwin);
        EXPECT_EQ(cube->mEdges.items[i].mVertex, box->mEdges.items[i].mVertex);
        EXPECT_EQ(cube->mEdges.items[i].mFace, box->mEdges.items[i].mFace);
    }
    EXPECT_EQ(1, CheckPolytope(*box));

    PolytopePtr unit(MakeBoxPolytope({0, 0, 0}, {1, 1, 1}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(cube->mVertices.items[i].x, unit->mVertices.items[i].x);
        EXPECT_EQ(cube->mVertices.items[i].y, unit->mVertices.items[i].y);
        EXPECT_EQ(cube->mVertices.items[i].z, unit->mVertices.items[i].z);
    }
    for (int f = 0; f < 6; ++f) ExpectSamePlane(cube->mPlanes.items[f], unit->mPlanes.items[f]);
}

TEST_F(PolytopeTestFixture, CreateGivesExactCountsAndNoStorageForEmptyArrays) {
    PolytopePtr p(CreatePolytope(3, 0, 2));
    EXPECT_EQ(3, p->mVertices.count);
    EXPECT_EQ(3, p->mVertices.capacity);
    EXPECT_EQ(nullptr, p->mEdges.items);
    EXPECT_EQ(0, p->mEdges.capacity);
    EXPECT_EQ(2, p->mPlanes.capacity);
}

TEST_F(PolytopeTestFixture, CheckTwinPassRejectsOnlyMinusOneAnd255) {
    struct Case {
        int16_t twin;
        int expected;
    } cases[] = {{-1, 0}, {255, 0}, {1, 1}, {-7, 1}, {1000, 1}, {256, 1}};
    for (const Case& c : cases) {
        PolytopePtr t = MakeTriangle();
        t->mEdges.items[1].mTwin = c.twin;
        EXPECT_EQ(c.expected, CheckPolytope(*t)) << c.twin;
    }

    // 255 fails even where it would be a valid index.
    PolytopePtr big(CreatePolytope(3, 300, 1));
    for (int i = 0; i < 300; ++i) big->mEdges.items[i] = {int16_t(299 - i), uint8_t(i % 3), 0};
    big->mVertices.items[0] = {0, 0, 0};
    big->mVertices.items[1] = {1, 0, 0};
    big->mVertices.items[2] = {0, 1, 0};
    big->mPlanes.items[0] = {{0, 0, 1}, 0};
    big->mEdges.items[44].mTwin = 255;
    EXPECT_EQ(0, CheckPolytope(*big));
}

TEST_F(PolytopeTestFixture, CheckFacePassTestsPlaneDistanceAndWinding) {
    EXPECT_EQ(1, CheckPolytope(*MakeTriangle()));

    PolytopePtr empty(CreatePolytope(5, 0, 3));
    EXPECT_EQ(1, CheckPolytope(*empty));

    // Vertices exactly at the tolerance pass, a hair beyond fails.
    gPlaneTestEpsilon = 0.25;
    PolytopePtr near = MakeTriangle();
    near->mVertices.items[1].z = 0.25;
    EXPECT_EQ(1, CheckPolytope(*near));
    near->mVertices.items[1].z = std::nextafter(0.25, 1.0);
    EXPECT_EQ(0, CheckPolytope(*near));
    gPlaneTestEpsilon = kLoadPlaneTestEpsilon;

    // Clockwise about the plane normal.
    PolytopePtr reversed = MakeTriangle();
    reversed->mPlanes.items[0] = {{0, 0, -1}, 0};
    EXPECT_EQ(0, CheckPolytope(*reversed));

    // Two half-edges: no winding to test, but both vertices must be on the plane.
    PolytopePtr two = MakePolytope({{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{{0, 0, -1}, 0}});
    EXPECT_EQ(1, CheckPolytope(*two));
    two->mVertices.items[1].z = 1;
    EXPECT_EQ(0, CheckPolytope(*two));
}

TEST_F(PolytopeTestFixture, RunWiseChecksTestOnlyWhatIsNew) {
    const int16_t cubeRuns[7] = {0, 4, 8, 12, 16, 20, 24};
    const int16_t N = NEW_CORNERS_NONE, A = NEW_CORNERS_ALL;
    const int16_t all[6] = {A, A, A, A, A, A};
    const int16_t face0[6] = {N, A, A, A, A, A};
    const int16_t faces024[6] = {N, A, N, A, N, A};
    const int16_t faces02[6] = {N, A, N, A, A, A};
    const int16_t window[6] = {1, A, A, A, A, A};  // a window of four covers a square face
    PolytopePtr sound(MakeUnitCubePolytope());
    EXPECT_EQ(1, CheckPolytopeRunFaces(*sound, cubeRuns, nullptr));
    EXPECT_EQ(1, CheckPolytopeRunTwins(*sound, cubeRuns, nullptr));

    // Corner 0 moved off faces 0, 2 and 4 (x, y, z = 0); half-edge 0 (face
    // 0) pointing at 23, whose twin is 1, while 11 (face 2) still names 0;
    // face 0's first two start vertices swapped, which its neighbours'
    // twins see too.
    PolytopePtr bent(MakeUnitCubePolytope());
    bent->mVertices.items[0] = {-0.5, -0.5, -0.5};
    PolytopePtr misLinked(MakeUnitCubePolytope());
    misLinked->mEdges.items[0].mTwin = 23;
    PolytopePtr swapped(MakeUnitCubePolytope());
    swapped->mEdges.items[0].mVertex = 1;
    swapped->mEdges.items[1].mVertex = 0;
    PolytopePtr unset(MakeUnitCubePolytope());
    unset->mEdges.items[0].mTwin = -1;
    struct Case {
        const char* name;
        const Polytope* polytope;
        const int16_t* newCorners;
        int faces, twins;  // expected of each check
    } cases[] = {
        {"bent, all new", bent.get(), all, 0, 1},
        {"bent, nothing new on its three faces", bent.get(), faces024, 1, 1},
        {"bent, nothing new on two of them", bent.get(), faces02, 0, 1},
        {"bent, a window on face 0 and the others new", bent.get(), window, 0, 1},
        {"mislinked, all new", misLinked.get(), all, 1, 0},
        {"mislinked, nothing new on both faces", misLinked.get(), faces02, 1, 1},
        {"mislinked, nothing new on face 0", misLinked.get(), face0, 1, 0},
        {"mislinked, a window on face 0", misLinked.get(), window, 1, 0},
        {"swapped, nothing new on face 0", swapped.get(), face0, 1, 0},
        {"twin unset, nothing new on face 0", unset.get(), face0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.faces, CheckPolytopeRunFaces(*c.polytope, cubeRuns, c.newCorners)) << c.name;
        EXPECT_EQ(c.twins, CheckPolytopeRunTwins(*c.polytope, cubeRuns, c.newCorners)) << c.name;
    }
}

TEST_F(PolytopeTestFixture, RunWiseFaceCheckTestsOnlyTheWindowOfALargerFace) {
    // A regular hexagon in z = 0 seen from +z, one face; the window of four
    // corners from half-edge k covers corners k .. k + 3 (cyclically): their
    // plane tests and the windings of the triples starting there.
    std::vector<Vector3> corners;
    std::vector<PolyEdge> loop;
    for (int i = 0; i < 6; ++i) {
        corners.push_back({std::cos(i * kPi / 3), std::sin(i * kPi / 3), 0});
        loop.push_back({0, static_cast<uint8_t>(i), 0});
    }
    const int16_t runs[2] = {0, 6};
    PolytopePtr lifted(MakePolytope(corners, loop, {{{0, 0, 1}, 0}}));
    lifted->mVertices.items[0].z = 0.5;  // corner 0 off the plane
    PolytopePtr dented(MakePolytope(corners, loop, {{{0, 0, 1}, 0}}));
    dented->mVertices.items[3] = {-0.1, 0, 0};  // corner 3 reflex: the triple from 2 turns clockwise
    struct Case {
        const char* name;
        const Polytope* polytope;
        int16_t from;
        int expected;
    } cases[] = {
        {"lifted, whole", lifted.get(), NEW_CORNERS_ALL, 0},   {"lifted, from 2", lifted.get(), 2, 1},
        {"lifted, from 3", lifted.get(), 3, 0},                {"lifted, nothing new", lifted.get(), NEW_CORNERS_NONE, 1},
        {"dented, whole", dented.get(), NEW_CORNERS_ALL, 0},   {"dented, from 3", dented.get(), 3, 1},
        {"dented, from 5 (wraps to 2)", dented.get(), 5, 0},   {"dented, from 0", dented.get(), 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CheckPolytopeRunFaces(*c.polytope, runs, &c.from)) << c.name;
}

TEST_F(PolytopeTestFixture, CheckWindingFallsBackToPlusXForCollinearVertices) {
    // Four collinear points along y in the plane x = 0: every triple has a
    // zero cross product, so TriangleNormal answers (1, 0, 0).
    const std::vector<Vector3> line = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}};
    const std::vector<PolyEdge> loop = {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {0, 3, 0}};
    EXPECT_EQ(1, CheckPolytope(*MakePolytope(line, loop, {{{1, 0, 0}, 0}})));
    EXPECT_EQ(0, CheckPolytope(*MakePolytope(line, loop, {{{-1, 0, 0}, 0}})));
}

TEST_F(PolytopeTestFixture, TwinTestNeedsRangeSymmetryAndReversedEnds) {
    EXPECT_EQ(1, CheckPolytopeTwins(*PolytopePtr(CreatePolytope(2, 0, 0))));

    struct Case {
        const char* fault;
        int edge;
        int16_t twin;
    } cases[] = {
        {"out of range", 3, 24}, {"negative", 3, -1}, {"not pointing back", 0, 23},  // 23's twin is 1
        {"same direction", 0, 0},                                                    // itself
    };
    for (const Case& c : cases) {
        PolytopePtr cube(MakeUnitCubePolytope());
        cube->mEdges.items[c.edge].mTwin = c.twin;
        EXPECT_EQ(0, CheckPolytopeTwins(*cube)) << c.fault;
    }

    // Symmetric twins that run between other vertices: swap the start
    // vertices of one face's loop so that its half-edges no longer reverse
    // their twins, while every twin still points back.
    PolytopePtr cube(MakeUnitCubePolytope());
    cube->mEdges.items[0].mVertex = 1;
    cube->mEdges.items[1].mVertex = 0;
    EXPECT_EQ(0, CheckPolytopeTwins(*cube));
}

// A cap chained through one vertex twice: every twin pairs up and every
// corner passes CheckPolytope (the degenerate corner v2 v3 v2 falls back to
// the normal (1, 0, 0), which the cap's normal agrees with), yet the
// surface is pinched at vertex 2. A crop made it from a sound polytope.
TEST_F(PolytopeTestFixture, TwinTestRejectsAFacePassingAVertexTwice) {
    const std::vector<Vector3> vertices = {
        {0.10909111576797659, 0.46885682256526917, 0.18156602399761762},
        {0.10067378869708327, 0.46524939667774345, 0.17314869692672433},
        {0.11349199013619377, 0.47074291158021919, 0.16454844005619543},
        {0.11095626759526156, 0.46786909270049626, 0.16505558456438194},
        {0.11111067505464747, 0.45835043789901464, 0.16766490917952961},
        {0.11433470784310429, 0.46275204130195519, 0.17511676705902918}};
    // {twin, start vertex, face}; the cap, face 6, runs 2 0 5 2 3.
    const std::vector<PolyEdge> edges = {{19, 0, 0}, {10, 2, 0}, {6, 1, 0}, {12, 1, 1}, {14, 3, 1}, {7, 4, 1}, {2, 0, 2}, {5, 1, 2}, {17, 4, 2}, {20, 5, 2}, {1, 1, 3}, {23, 2, 3}, {3, 3, 3}, {18, 2, 4}, {4, 4, 4}, {22, 3, 4}, {21, 2, 5}, {8, 5, 5}, {13, 4, 5}, {0, 2, 6}, {9, 0, 6}, {16, 5, 6}, {15, 2, 6}, {11, 3, 6}};
    const std::vector<Plane> planes = {
        {{-0.39391929857916763, 0.91914503001805781, 0}, -0.38797432244638541},
        {{-0.56613851707229779, -0.22645540682891913, -0.79259392390121697}, 0.29959015595811916},
        {{-0.22645540682891913, -0.79259392390121697, 0.56613851707229779}, 0.2935258221707967},
        {{-0.68599434057003528, 0.51449575542752646, -0.51449575542752646}, -0.079680893001025724},
        {{0.61545745489666359, -0.4923659639173309, -0.61545745489666359}, 0.26048288016620902},
        {{0.88888888888888884, -0.44444444444444442, -0.1111111111111111}, 0.12349414105800173},
        {{0.7453559924999299, 0.59628479399994394, 0.29814239699997197}, -0.41336179794824107}};
    gPlaneTestEpsilon = 0.004;  // a tolerance large against the polytope, as the crop ran at
    PolytopePtr pinched = MakePolytope(vertices, edges, planes);
    EXPECT_EQ(1, CheckPolytope(*pinched));
    EXPECT_EQ(0, CheckPolytopeTwins(*pinched));
    const int16_t runs[] = {0, 3, 6, 10, 13, 16, 19, 24};
    EXPECT_EQ(0, CheckPolytopeRunTwins(*pinched, runs, nullptr));
}

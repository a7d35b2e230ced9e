#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "CarveTestSupport.h"
#include "carve/CropPolytope.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {

using CropTest = CarveTest;

const double kRoot2 = std::sqrt(2.0);
const double kRoot3 = std::sqrt(3.0);

void ExpectSameEdges(const Polytope& expected, const Polytope& actual, int count) {
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(expected.mEdges.items[i].mTwin, actual.mEdges.items[i].mTwin) << i;
        EXPECT_EQ(expected.mEdges.items[i].mVertex, actual.mEdges.items[i].mVertex) << i;
        EXPECT_EQ(expected.mEdges.items[i].mFace, actual.mEdges.items[i].mFace) << i;
    }
}

void ExpectVertex(const Vector3& expected, const Vector3& actual) {
    EXPECT_NEAR(expected.x, actual.x, 1e-15);
    EXPECT_NEAR(expected.y, actual.y, 1e-15);
    EXPECT_NEAR(expected.z, actual.z, 1e-15);
}

}  // namespace

TEST_F(CropTest, CutsOfTheUnitCube) {
    struct Case {
        const char* name;
        Plane plane;
        int vertices, edges, faces;
        std::vector<int> capLoop;  // start vertices of the cap, the last face; empty for no cap
        bool twinsMatch;           // the full twin test passes too
    } cases[] = {
        {"beyond the cube", {{1, 0, 0}, -2}, 8, 24, 6, {}, true},
        {"through the middle", {{1, 0, 0}, -0.5}, 8, 24, 6, {5, 4, 7, 6}, true},
        {"in face 1", {{1, 0, 0}, -1}, 8, 24, 6, {5, 4, 6, 7}, true},
        {"in face 0", {{-1, 0, 0}, 0}, 8, 24, 6, {0, 1, 3, 2}, true},
        {"all over", {{1, 0, 0}, 1}, 0, 0, 0, {}, true},
        {"touching corner 7", {{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -kRoot3}, 8, 24, 6, {}, true},
        {"touching edge 6-7", {{1 / kRoot2, 1 / kRoot2, 0}, -kRoot2}, 8, 26, 7, {7, 6}, true},
        {"hexagon", {{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -1.5 / kRoot3}, 10, 30, 7, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolytopePtr cube(MakeUnitCubePolytope());
        PolytopePtr cut(CropPolytope(*cube, c.plane));
        ASSERT_NE(nullptr, cut);
        EXPECT_EQ(c.vertices, cut->mVertices.count);
        EXPECT_EQ(c.edges, cut->mEdges.count);
        ASSERT_EQ(c.faces, cut->mPlanes.count);
        if (!c.capLoop.empty()) {
            EXPECT_EQ(c.capLoop, FaceLoop(*cut, c.faces - 1));
            ExpectSamePlane(c.plane, cut->mPlanes.items[c.faces - 1]);
        }
        EXPECT_EQ(1, CheckPolytope(*cut));
        EXPECT_EQ(c.twinsMatch ? 1 : 0, CheckPolytopeTwins(*cut));
    }
}

TEST_F(CropTest, ReportTellsTheRunsWhatIsNewAndAVertexInThePlane) {
    // Nothing is new of a face only when every vertex is under the plane;
    // of a face the cut crosses, the corners of four half-edges from the one
    // given (two before the new edge), unless a vertex lies in the plane:
    // then all of it, as of the cap.
    const int16_t none = NEW_CORNERS_NONE, all = NEW_CORNERS_ALL;
    struct Case {
        const char* name;
        Plane plane;
        std::vector<int16_t> newCorners;  // by result face
        std::vector<int16_t> runStarts;
        bool coplanarVertex;
    } cases[] = {
        {"corner 7 off",
         {{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -2.5 / kRoot3},
         {none, 8, none, 17, none, 22, all},
         {0, 4, 9, 13, 18, 22, 27, 30},
         false},
        {"beyond the cube", {{1, 0, 0}, -2}, {none, none, none, none, none, none}, {0, 4, 8, 12, 16, 20, 24}, false},
        {"touching corner 7",
         {{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -kRoot3},
         {none, all, none, all, none, all},
         {0, 4, 8, 12, 16, 20, 24},
         true},
        {"through the middle", {{1, 0, 0}, -0.5}, {none, 7, 11, 12, 19, all}, {0, 4, 8, 12, 16, 20, 24}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolytopePtr cube(MakeUnitCubePolytope());
        CropReport report;
        PolytopePtr cut(CropPolytope(*cube, c.plane, &report));
        ASSERT_NE(nullptr, cut);
        ASSERT_EQ(int(c.newCorners.size()), cut->mPlanes.count);
        EXPECT_EQ(c.newCorners, std::vector<int16_t>(report.newCorners, report.newCorners + cut->mPlanes.count));
        EXPECT_EQ(c.runStarts, std::vector<int16_t>(report.runStart, report.runStart + cut->mPlanes.count + 1));
        EXPECT_EQ(c.coplanarVertex, report.coplanarVertex);
    }
}

TEST_F(CropTest, ResultIsBuiltInTheStorageOnlyWhenItHasRoom) {
    // The same cut with and without storage gives the same polytope, byte
    // for byte; storage too small, or a failed cut, leaves it as it was.
    const Plane corner{{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -2.5 / kRoot3};
    PolytopePtr cube(MakeUnitCubePolytope());
    PolytopePtr plain(CropPolytope(*cube, corner));
    ASSERT_NE(nullptr, plain);
    auto same = [](const Polytope& a, const Polytope& b) {
        return a.mVertices.count == b.mVertices.count && a.mEdges.count == b.mEdges.count &&
               a.mPlanes.count == b.mPlanes.count &&
               std::memcmp(a.mVertices.items, b.mVertices.items, sizeof(Vector3) * a.mVertices.count) == 0 &&
               std::memcmp(a.mEdges.items, b.mEdges.items, sizeof(PolyEdge) * a.mEdges.count) == 0 &&
               std::memcmp(a.mPlanes.items, b.mPlanes.items, sizeof(Plane) * a.mPlanes.count) == 0;
    };

    PolytopePtr roomy(CropPolytope(*cube, {{1, 0, 0}, -0.5}));  // room to spare for the corner cut
    ASSERT_NE(nullptr, roomy);
    Polytope* storage = roomy.get();
    Polytope* result = CropPolytope(*cube, corner, nullptr, storage);
    EXPECT_EQ(storage, result);
    EXPECT_TRUE(same(*plain, *result));

    PolytopePtr small(CreatePolytope(2, 3, 1));
    small->mVertices.items[0] = {7, 7, 7};
    PolytopePtr fresh(CropPolytope(*cube, corner, nullptr, small.get()));
    ASSERT_NE(small.get(), fresh.get());
    EXPECT_TRUE(same(*plain, *fresh));
    EXPECT_EQ(2, small->mVertices.count);
    EXPECT_EQ(7, small->mVertices.items[0].x);

    const double nan = std::nan("");
    EXPECT_EQ(nullptr, CropPolytope(*cube, {{nan, 0, 0}, 0}, nullptr, storage));
    EXPECT_TRUE(same(*plain, *storage));

    // Vouching for the input's numbers changes nothing of a sound input's cut.
    PolytopePtr vouched(CropPolytope(*cube, corner, nullptr, nullptr, true));
    ASSERT_NE(nullptr, vouched);
    EXPECT_TRUE(same(*plain, *vouched));
}

TEST_F(CropTest, CutWithNothingOverCopiesTheInput) {
    const Plane planes[] = {{{1, 0, 0}, -2}, {{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -kRoot3}};
    for (const Plane& plane : planes) {
        PolytopePtr cube(MakeUnitCubePolytope());
        PolytopePtr cut(CropPolytope(*cube, plane));
        ASSERT_NE(nullptr, cut);
        ASSERT_EQ(24, cut->mEdges.count);
        ExpectSameEdges(*cube, *cut, 24);
        for (int i = 0; i < 8; ++i) ExpectVertex(cube->mVertices.items[i], cut->mVertices.items[i]);
        for (int f = 0; f < 6; ++f) ExpectSamePlane(cube->mPlanes.items[f], cut->mPlanes.items[f]);
    }
}

TEST_F(CropTest, MiddleCutKeepsFaceOrderAndMakesCrossingsInWalkOrder) {
    PolytopePtr cube(MakeUnitCubePolytope());
    PolytopePtr cut(CropPolytope(*cube, {{1, 0, 0}, -0.5}));
    ASSERT_NE(nullptr, cut);
    const Vector3 vertices[8] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                 {0.5, 0, 0}, {0.5, 0, 1}, {0.5, 1, 1}, {0.5, 1, 0}};
    ASSERT_EQ(8, cut->mVertices.count);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ExpectVertex(vertices[i], cut->mVertices.items[i]);
    }
    // Input faces 0, 2, 3, 4, 5 in order, then the cap.
    const int input[5] = {0, 2, 3, 4, 5};
    for (int f = 0; f < 5; ++f) ExpectSamePlane(cube->mPlanes.items[input[f]], cut->mPlanes.items[f]);
    EXPECT_EQ((std::vector<int>{0, 1, 3, 2}), FaceLoop(*cut, 0));
    EXPECT_EQ((std::vector<int>{0, 4, 5, 1}), FaceLoop(*cut, 1));
    EXPECT_EQ((std::vector<int>{3, 6, 7, 2}), FaceLoop(*cut, 2));
    EXPECT_EQ((std::vector<int>{0, 2, 7, 4}), FaceLoop(*cut, 3));
    EXPECT_EQ((std::vector<int>{1, 5, 6, 3}), FaceLoop(*cut, 4));
    // The cap's half-edges are the twins of the faces' cut half-edges.
    for (int i = 20; i < 24; ++i) {
        const int twin = cut->mEdges.items[i].mTwin;
        ASSERT_GE(twin, 0);
        ASSERT_LT(twin, 20);
        EXPECT_EQ(i, cut->mEdges.items[twin].mTwin);
    }
}

TEST_F(CropTest, EdgeTouchGainsATwoEdgeCapWhoseTwinsReplaceTheEdgePair) {
    PolytopePtr cube(MakeUnitCubePolytope());
    PolytopePtr cut(CropPolytope(*cube, {{1 / kRoot2, 1 / kRoot2, 0}, -kRoot2}));
    ASSERT_NE(nullptr, cut);
    ASSERT_EQ(26, cut->mEdges.count);
    ExpectSameEdges(*cube, *cut, 4);  // face 0 untouched
    const PolyEdge* e = cut->mEdges.items;
    EXPECT_EQ(7, e[24].mVertex);
    EXPECT_EQ(6, e[25].mVertex);
    EXPECT_EQ(6, e[24].mFace);
    EXPECT_EQ(4, e[24].mTwin);
    EXPECT_EQ(13, e[25].mTwin);
    EXPECT_EQ(24, e[4].mTwin);
    EXPECT_EQ(25, e[13].mTwin);
    for (int i = 0; i < 24; ++i) {
        if (i == 4 || i == 13) continue;
        EXPECT_EQ(cube->mEdges.items[i].mTwin, e[i].mTwin) << i;
    }
}

TEST_F(CropTest, HexagonCutCreatesSixVerticesOnThePlaneAndTheirFaces) {
    PolytopePtr cube(MakeUnitCubePolytope());
    const Plane s{{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -1.5 / kRoot3};
    PolytopePtr cut(CropPolytope(*cube, s));
    ASSERT_NE(nullptr, cut);
    // Kept: the corners whose coordinates sum to less than 1.5.
    const int kept[4] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) ExpectVertex(cube->mVertices.items[kept[i]], cut->mVertices.items[i]);
    for (int i = 4; i < 10; ++i) {
        const Vector3& v = cut->mVertices.items[i];
        EXPECT_NEAR(0, Dot(s.normal, v) + s.dist, 1e-15);
        // Each created vertex lies on two cube faces as well.
        int onFaces = 0;
        for (int f = 0; f < 6; ++f)
            onFaces += std::fabs(Dot(cube->mPlanes.items[f].normal, v) + cube->mPlanes.items[f].dist) < 1e-15;
        EXPECT_EQ(2, onFaces) << i;
    }
    EXPECT_EQ(6u, FaceLoop(*cut, 6).size());
}

TEST_F(CropTest, CapacitiesAndMalformedInputFailTheCut) {
    const Plane middle{{1, 0, 0}, -0.5};

    // More input vertices or half-edges than the scratch tables hold.
    PolytopePtr manyVertices(CreatePolytope(257, 0, 0));
    for (int i = 0; i < 257; ++i) manyVertices->mVertices.items[i] = {0, 0, 0};
    EXPECT_EQ(nullptr, PolytopePtr(CropPolytope(*manyVertices, middle)));

    PolytopePtr manyEdges(CreatePolytope(8, 513, 1));
    for (int i = 0; i < 8; ++i) manyEdges->mVertices.items[i] = {0, 0, 0};
    for (int i = 0; i < 513; ++i) manyEdges->mEdges.items[i] = {int16_t(512 - i), 0, 0};
    manyEdges->mPlanes.items[0] = {{1, 0, 0}, 0};
    EXPECT_EQ(nullptr, PolytopePtr(CropPolytope(*manyEdges, middle)));

    // The cube with unused vertices under the plane added up to n vertices:
    // cutting off corner 7 keeps n - 1 and makes 3 crossings.
    const Plane corner{{1 / kRoot3, 1 / kRoot3, 1 / kRoot3}, -2.5 / kRoot3};
    PolytopePtr cube(MakeUnitCubePolytope());
    for (int n : {254, 255, 256}) {
        PolytopePtr crowded(CreatePolytope(n, 24, 6));
        for (int i = 0; i < n; ++i) crowded->mVertices.items[i] = i < 8 ? cube->mVertices.items[i] : Vector3{0, 0, 0};
        for (int i = 0; i < 24; ++i) crowded->mEdges.items[i] = cube->mEdges.items[i];
        for (int f = 0; f < 6; ++f) crowded->mPlanes.items[f] = cube->mPlanes.items[f];
        PolytopePtr cut(CropPolytope(*crowded, corner));
        if (n == 254) {
            ASSERT_NE(nullptr, cut);  // exactly 256 vertices, numbers up to 255
            EXPECT_EQ(256, cut->mVertices.count);
            EXPECT_EQ(1, CheckPolytope(*cut));
        } else {
            EXPECT_EQ(nullptr, cut) << n;
        }
    }

    struct Fault {
        const char* name;
        int edge;
        PolyEdge value;
    } faults[] = {
        {"twin out of range", 5, {24, 7, 1}},
        {"twin -1", 5, {-1, 7, 1}},
        {"own twin", 5, {5, 7, 1}},
        {"vertex out of range", 5, {21, 8, 1}},
        {"face out of range", 23, {1, 3, 6}},
        {"faces out of order", 4, {13, 6, 2}},
    };
    for (const Fault& f : faults) {
        PolytopePtr bad(MakeUnitCubePolytope());
        bad->mEdges.items[f.edge] = f.value;
        EXPECT_EQ(nullptr, PolytopePtr(CropPolytope(*bad, middle))) << f.name;
    }
}

TEST_F(CropTest, FillingTheHalfEdgeTableFailsTheCutCleanly) {
    // Shave a box with planes tangent to a sphere until a cut no longer fits
    // the half-edge table. Results are adopted on their twins alone: beyond
    // 255 half-edges CheckPolytope rejects every polytope (some twin is 255).
    PolytopePtr current(MakeBoxPolytope({-1, -1, -1}, {1, 1, 1}));
    const double golden = 3.883222077450933;  // pi (3 - sqrt 5)
    bool filled = false;
    for (int i = 0; i < 1000 && !filled; ++i) {
        const double z = 1 - (i % 500 + 0.5) / 250.0;
        const double r = std::sqrt(1 - z * z);
        const Vector3 n{r * std::cos(golden * i), r * std::sin(golden * i), z};
        CropReport report;
        PolytopePtr next(CropPolytope(*current, {n, i < 500 ? -0.9 : -0.85}, &report));
        if (next == nullptr) {
            filled = current->mEdges.count > CROP_MAX_EDGES - 12;
            continue;
        }
        // The run-wise checks agree with the general ones on every result,
        // and without a vertex in the plane the twins of a cut of a polytope
        // that passed always match.
        EXPECT_EQ(CheckPolytope(*next), CheckPolytopeRunFaces(*next, report.runStart, nullptr)) << i;
        EXPECT_EQ(CheckPolytopeTwins(*next), CheckPolytopeRunTwins(*next, report.runStart, nullptr)) << i;
        if (!report.coplanarVertex) {
            EXPECT_EQ(1, CheckPolytopeTwins(*next)) << i;
        }
        if (CheckPolytopeTwins(*next) == 0) continue;
        current = std::move(next);
    }
    EXPECT_TRUE(filled) << current->mEdges.count;
    EXPECT_LE(current->mEdges.count, CROP_MAX_EDGES + CROP_MAX_CAP_EDGES);
}

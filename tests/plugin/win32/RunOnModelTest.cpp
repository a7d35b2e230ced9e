// The tool run over a model: which meshes get a hull, what the hull meshes
// hold, and that source meshes stay exactly as they were.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "ImportPatch.h"
#include "PlugInTestSupport.h"

namespace {

// Every triangle wound counter-clockwise seen from outside, and every edge
// shared by exactly two triangles in opposite directions.
void ExpectClosedOutwardHull(const vlMesh* mesh) {
    ASSERT_GT(mesh->vertexCount, 0);
    double centre[3] = {0, 0, 0};
    // The average of a solid hull's vertices lies inside it, which makes it the reference point
    // for what is outwards.
    for (int v = 0; v < mesh->vertexCount; ++v)
        for (int axis = 0; axis < 3; ++axis) centre[axis] += VertexPosition(mesh, v)[axis] / mesh->vertexCount;
    std::map<std::pair<int, int>, int> edges;
    std::set<int> used;
    for (int t = 0; t < mesh->triangleCount; ++t) {
        const uint16_t* corner = mesh->triangles[t].vertexIndices;
        // An index out of range ends the check before it is used to read a vertex.
        ASSERT_LT(std::max({corner[0], corner[1], corner[2]}), mesh->vertexCount);
        const Point a = VertexPosition(mesh, corner[0]);
        const Point b = VertexPosition(mesh, corner[1]);
        const Point c = VertexPosition(mesh, corner[2]);
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        // w starts at b, not at a; the cross product is the same, because c - a = u + w and u
        // crossed with itself is zero.
        const double w[3] = {double(c[0]) - b[0], double(c[1]) - b[1], double(c[2]) - b[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        // Positive when the normal points away from the centre. On top of the unit cube, (0,0,1),
        // (1,0,1), (1,1,1) give n = (0,0,1) and 1 * (1 - 0.5) = 0.5. A triangle without area gives
        // 0 and fails as well.
        const double out = n[0] * (a[0] - centre[0]) + n[1] * (a[1] - centre[1]) + n[2] * (a[2] - centre[2]);
        EXPECT_GT(out, 0.0) << "triangle " << t << " faces inwards";
        for (int k = 0; k < 3; ++k) {
            // Edges are counted by direction: corners 0, 1, 2 add 0-1, 1-2 and 2-0, and the
            // neighbour across 0-1 must add 1-0.
            edges[{corner[k], corner[(k + 1) % 3]}]++;
            used.insert(corner[k]);
        }
    }
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(1, count);
        EXPECT_EQ(1, edges.count({edge.second, edge.first})) << "open edge " << edge.first << "-" << edge.second;
    }
    EXPECT_EQ(size_t{mesh->vertexCount}, used.size()) << "every hull vertex belongs to a triangle";
}

// A set compares positions without regard to vertex order. Repeated positions collapse, so
// vertexCount needs a check of its own.
std::set<Point> VertexSet(const vlMesh* mesh) {
    std::set<Point> points;
    for (int v = 0; v < mesh->vertexCount; ++v) points.insert(VertexPosition(mesh, v));
    return points;
}

std::set<Point> CornerSet(float lo, float hi) {
    const std::vector<Point> corners = CubeCorners(lo, hi);
    return std::set<Point>(corners.begin(), corners.end());
}

// Evenly spread points on the unit sphere (a golden-angle spiral).
std::vector<Point> SpherePoints(int count) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        // Heights sit in the middle of count equal bands: count = 4 gives 0.75, 0.25, -0.25 and
        // -0.75. The poles are not reached, so r stays above zero.
        const double z = 1.0 - (2.0 * i + 1.0) / count;
        const double r = std::sqrt(1.0 - z * z);
        const double angle = 2.399963229728653 * i;
        points.push_back({float(r * std::cos(angle)), float(r * std::sin(angle)), float(z)});
    }
    return points;
}

class RunOnModelTest : public PlugInTest {};

TEST_F(RunOnModelTest, NullModelGivesMinusOneWithoutTheDialog) {
    EXPECT_EQ(-1, Run(nullptr));
    // Run clears the answer first, so this cannot be left over from an earlier run.
    EXPECT_FALSE(mAnswer.answered);
}

TEST_F(RunOnModelTest, NothingSelectedAddsNothing) {
    EXPECT_EQ(0, Run(mModel));
    EXPECT_TRUE(mAnswer.answered) << "the dialog is shown even for an empty model";
    EXPECT_EQ(0, mModel->meshCount);

    AddMesh(mModel, "a", CubeCorners(0, 1), false);
    AddMesh(mModel, "b", CubeCorners(2, 3), false);
    const std::vector<MeshBytes> before = SnapshotMeshes(mModel);
    EXPECT_EQ(0, Run(mModel));
    EXPECT_TRUE(before == SnapshotMeshes(mModel));
}

TEST_F(RunOnModelTest, CubeGetsAnEightVertexTwelveTriangleHull) {
    AddMesh(mModel, "box", CubeCorners(0, 1), true);
    const std::vector<MeshBytes> before = SnapshotMeshes(mModel);
    EXPECT_EQ(0, Run(mModel));
    ASSERT_EQ(2, mModel->meshCount);
    const vlMesh* hull = &mModel->meshes[1];
    EXPECT_EQ("box_lod1", MeshName(hull));
    EXPECT_EQ(8, hull->vertexCount);
    EXPECT_EQ(12, hull->triangleCount);
    EXPECT_EQ(CornerSet(0, 1), VertexSet(hull));
    ExpectClosedOutwardHull(hull);
    // AddMesh gave the source vertices flags of 0x80 and 0x81; none of those bits may pass to the
    // hull.
    for (int v = 0; v < hull->vertexCount; ++v) EXPECT_EQ(0, hull->vertices[v].flags);
    EXPECT_TRUE(before[0] == SnapshotMeshes(mModel)[0]);
}

TEST_F(RunOnModelTest, SkinWidthOneGivesTheCubeFromMinusOneToTwo) {
    AddMesh(mModel, "box", CubeCorners(0, 1), true);
    DialogScript script;
    script.skinWidth = "1";
    EXPECT_EQ(0, Run(mModel, script));
    ASSERT_EQ(2, mModel->meshCount);
    const vlMesh* hull = &mModel->meshes[1];
    EXPECT_EQ(8, hull->vertexCount);
    EXPECT_EQ(12, hull->triangleCount);
    // Faces move out by 1, taking 0 to -1 and 1 to 2, so the corners stay sharp: (0,0,0) becomes
    // (-1,-1,-1).
    EXPECT_EQ(CornerSet(-1, 2), VertexSet(hull));
    ExpectClosedOutwardHull(hull);
}

TEST_F(RunOnModelTest, VertexLimitReachesTheHull) {
    AddMesh(mModel, "ball", SpherePoints(300), true);
    DialogScript unlimited;
    unlimited.maxVertices = "0";
    DialogScript limited;
    limited.maxVertices = "16";
    EXPECT_EQ(0, Run(mModel, unlimited));
    // The hull of the first run is not selected, so this run adds one hull, not two.
    EXPECT_EQ(0, Run(mModel, limited));
    ASSERT_EQ(3, mModel->meshCount);
    // More than 100 vertices without a limit show that the 16 below comes from the limit and not
    // from the points.
    EXPECT_GT(mModel->meshes[1].vertexCount, 100);
    EXPECT_LE(mModel->meshes[2].vertexCount, 16);
    ExpectClosedOutwardHull(&mModel->meshes[1]);
    ExpectClosedOutwardHull(&mModel->meshes[2]);
}

TEST_F(RunOnModelTest, MeshesWithoutAHullAreSkippedQuietly) {
    AddMesh(mModel, "triangle", {{0, 0, 0}, {1, 2, 0.5f}, {2, 0.5f, 1}}, true);
    // Selected-looking but empty: there is no first vertex to read.
    const int32_t empty = AddMesh(mModel, "empty", {}, true);
    // With a null array, a read of the first vertex would fault instead of passing unnoticed.
    mModel->meshes[empty].vertices = nullptr;
    const std::vector<MeshBytes> before = SnapshotMeshes(mModel);
    EXPECT_EQ(0, Run(mModel));
    EXPECT_EQ(2, mModel->meshCount);
    EXPECT_TRUE(before == SnapshotMeshes(mModel));
}

TEST_F(RunOnModelTest, HullsFollowAllMeshesInSourceOrder) {
    AddMesh(mModel, "first", CubeCorners(0, 1), true);
    AddMesh(mModel, "skipped", CubeCorners(5, 6), false);
    AddMesh(mModel, "second", SpherePoints(40), true);
    AddMesh(mModel, "flat", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false);
    const std::vector<MeshBytes> before = SnapshotMeshes(mModel);
    EXPECT_EQ(0, Run(mModel));
    // The four sources keep indices 0 to 3; the two hulls follow at 4 and 5, with no gap for the
    // unselected meshes.
    ASSERT_EQ(6, mModel->meshCount);
    EXPECT_EQ("first_lod1", MeshName(&mModel->meshes[4]));
    EXPECT_EQ("second_lod1", MeshName(&mModel->meshes[5]));
    EXPECT_EQ(CornerSet(0, 1), VertexSet(&mModel->meshes[4]));
    ExpectClosedOutwardHull(&mModel->meshes[5]);
    const std::vector<MeshBytes> after = SnapshotMeshes(mModel);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(before[i] == after[i]) << "source mesh " << i;
}

// The names the run hands to vlMesh_SetName, in full.
std::vector<std::string> gNames;
// Must be set before a patched run, since RecordingSetName forwards to it.
int32_t(__cdecl* gRealSetName)(vlMesh*, const char*) = nullptr;
// Records the argument itself, because the name field has 33 bytes and the names in this test
// reach 38 characters.
int32_t __cdecl RecordingSetName(vlMesh* mesh, const char* name) {
    gNames.push_back(name);
    return gRealSetName(mesh, name);
}

TEST_F(RunOnModelTest, NameIsReadOnlyWithinTheNameField) {
    gNames.clear();
    // The patch lives until the test body ends, so the import is restored before TearDown unloads
    // the DLL.
    ScopedImportPatch patch(mPlugIn.module, "vlMesh_SetName", reinterpret_cast<void*>(&RecordingSetName));
    ASSERT_NE(nullptr, patch.Original());
    gRealSetName = reinterpret_cast<int32_t(__cdecl*)(vlMesh*, const char*)>(patch.Original());

    // 32 characters and the closing zero fill the field exactly.
    const std::string longest(32, 'L');
    AddMesh(mModel, longest.c_str(), CubeCorners(0, 1), true);
    const int32_t unterminated = AddMesh(mModel, "", CubeCorners(0, 1), true);
    // All 33 bytes of the field in use, no zero: the vertex count follows.
    std::memset(mModel->meshes[unterminated].name, 'U', sizeof(mModel->meshes[unterminated].name));
    EXPECT_EQ(0, Run(mModel));
    ASSERT_EQ(2u, gNames.size());
    EXPECT_EQ(longest + "_lod1", gNames[0]);
    // Reading on past the field could put bytes of the vertex count between the last U and the
    // suffix.
    EXPECT_EQ(std::string(33, 'U') + "_lod1", gNames[1]);
}

}  // namespace

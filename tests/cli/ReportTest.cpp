// The report's numbers: volume and area of known solids, the distance of
// points outside a hull, and the request the tool makes of the library.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/HullJob.h"
#include "measures/HullMeasures.h"
#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

// Checks the reported figures from two sides. The tool is run on small OBJ files written to a
// scratch directory and its JSON or text output is compared with values worked out by hand, while
// MeasureHull, RequestFor and ParseArguments are called directly where an exact input matters.
// Solids with simple geometry serve as the reference, so a wrong figure points at the measuring or
// the request and not at the test data. Later tests cover which meshes are hulled and which files
// a run leaves behind.
struct SolidCase {
    const char* name;
    const char* obj;
    std::vector<std::string> options;
    int hullVertices;
    // Triangles unless --polygons is given, so a cube has 6 * 2 = 12.
    int hullFaces;
    double volume;
    double area;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of its raw bytes.
void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }


class ReportedSolid : public ::testing::TestWithParam<SolidCase> {};

TEST_P(ReportedSolid, HasItsVolumeAndArea) {
    const SolidCase& c = GetParam();
    ScratchDir dir;
    WriteFile(dir / "solid.obj", c.obj);
    std::vector<std::string> args = {dir / "solid.obj", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> meshes = JsonMeshLines(run.out);
    // An ASSERT, because the checks below index meshes[0], which must not be reached when the list
    // is empty.
    ASSERT_EQ(meshes.size(), 1u) << run.out;
    EXPECT_EQ(JsonNumber(meshes[0], "hull_vertices"), c.hullVertices);
    EXPECT_EQ(JsonNumber(meshes[0], "hull_faces"), c.hullFaces);
    // The tolerance is relative: for a volume of 8 it is 8e-12, enough for rounding in the sums
    // but not for a misplaced vertex.
    EXPECT_NEAR(JsonNumber(meshes[0], "volume"), c.volume, 1e-12 * c.volume);
    EXPECT_NEAR(JsonNumber(meshes[0], "surface_area"), c.area, 1e-12 * c.area);
    // Compared exactly: an input point on the hull's surface or inside it has to give 0, not a
    // tiny rounding residue.
    EXPECT_EQ(JsonNumber(meshes[0], "max_outside_distance"), 0.0);
}

// A cube of side 2 away from the origin, as quads with an inner point; the
// regular tetrahedron of edge 2 sqrt 2.
const char* kCube =
    "o box\nv 9 -6 2\nv 11 -6 2\nv 11 -4 2\nv 9 -4 2\nv 9 -6 4\nv 11 -6 4\nv 11 -4 4\nv 9 -4 4\nv 10 -5 3\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// Corners at 0 and 1 make the skin case easy to work out: a side of 1 + 1 + 1 = 3 gives volume 27
// and area 6 * 9 = 54.
const char* kUnitCube =
    "o box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// Four alternate corners of the cube +-1. Cutting the other four corners off the cube's volume of
// 8 removes 4/3 each and leaves 8/3; each face has area 2 sqrt 3, together 8 sqrt 3.
const char* kTetrahedron =
    "o tetra\nv 1 1 1\nv 1 -1 -1\nv -1 1 -1\nv -1 -1 1\nf 1 2 3\nf 1 4 2\nf 1 3 4\nf 2 4 3\n";

// Reversed winding must still report a positive volume, and the tetrahedron keeps 4 faces with
// --polygons because no two of its triangles share a plane.
INSTANTIATE_TEST_SUITE_P(
    Solids, ReportedSolid,
    ::testing::Values(SolidCase{"cube", kCube, {}, 8, 12, 8.0, 24.0},
                      SolidCase{"cube_reversed", kCube, {"--reverse"}, 8, 12, 8.0, 24.0},
                      SolidCase{"tetrahedron", kTetrahedron, {}, 4, 4, 8.0 / 3.0, 8.0 * std::sqrt(3.0)},
                      SolidCase{"tetrahedron_polygons", kTetrahedron, {"--polygons"}, 4, 4, 8.0 / 3.0,
                                8.0 * std::sqrt(3.0)},
                      // Skin width 1 carves the cube from -1 to 2 on every axis.
                      SolidCase{"cube_skin_1", kUnitCube, {"--skin-width", "1"}, 8, 12, 27.0, 54.0}),
    [](const ::testing::TestParamInfo<SolidCase>& info) { return std::string(info.param.name); });

// The costly measures (distinct count, outside distance) are left out on
// request; the cheap ones stay.
TEST(Measures, AreLeftOutOnlyWhenAsked) {
    ScratchDir dir;
    WriteFile(dir / "cube.obj", kCube);
    struct Case {
        std::vector<std::string> options;
        bool measured;
    };
    // -q is listed to show that silencing the tool does not switch the measures off; of these
    // options only --no-measures does.
    const Case cases[] = {
        {{"--json"}, true},
        {{"--json", "-q"}, true},
        {{"--json", "--no-measures"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {dir / "cube.obj"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> meshes = JsonMeshLines(run.out);
        ASSERT_EQ(meshes.size(), 1u) << run.out;
        EXPECT_NEAR(JsonNumber(meshes[0], "volume"), 8.0, 1e-12);
        // A skipped measure keeps its key with the value null, so the text must be found exactly
        // when c.measured is false.
        EXPECT_EQ(meshes[0].find("\"max_outside_distance\": null") == std::string::npos, c.measured) << meshes[0];
        EXPECT_EQ(meshes[0].find("\"distinct_input_positions\": null") == std::string::npos, c.measured);
        if (c.measured) {
            EXPECT_EQ(JsonNumber(meshes[0], "distinct_input_positions"), 8.0);  // the quads' 24 corners
            EXPECT_EQ(JsonNumber(meshes[0], "max_outside_distance"), 0.0);
        }
        // The time is a number even when the costly measures are skipped, so a reader of the JSON
        // need not handle null here.
        EXPECT_GE(JsonNumber(meshes[0], "measure_seconds"), 0.0);
    }
    // The text table shows "-" where nothing was measured.
    const ToolRun text = RunTool({dir / "cube.obj", "--no-measures", "--no-progress"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The match includes the spaces between columns, so changing a column's width or order means
    // updating both strings.
    EXPECT_NE(text.out.find("box         24         -       8      12"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("24           -  "), std::string::npos) << text.out;
}

// Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (1, -1, 1). CubeFaces
// relies on this numbering, so the two must change together.
std::vector<double> CubeCorners() {
    std::vector<double> corners;
    for (int i = 0; i < 8; ++i) {
        corners.push_back(i & 1 ? 1.0 : -1.0);
        corners.push_back(i & 2 ? 1.0 : -1.0);
        corners.push_back(i & 4 ? 1.0 : -1.0);
    }
    return corners;
}

// The cube +-1 as twelve outward triangles.
void CubeFaces(std::vector<uint32_t>& sizes, std::vector<uint32_t>& indices) {
    // Two triangles for each side. The first, 0 2 3, lies in z = -1 and its cross product points
    // to -z, away from the centre.
    indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
               2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    // One size per face; twelve threes account for the 36 indices above.
    sizes.assign(12, 3);
}

// A point beyond an edge or corner is farther from the hull than from any face's plane. For (3, 3,
// 3) each plane is at most 2 away on the outer side, but the nearest hull point is (1, 1, 1), at 2
// sqrt 3. That case also has a point inside, which must not lower the maximum.
TEST(OutsideDistance, IsTheEuclideanDistanceToTheHull) {
    std::vector<uint32_t> sizes, indices;
    CubeFaces(sizes, indices);
    struct Case {
        std::vector<double> points;
        double distance;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 1, 1, -1, 0.5, 0}, 0.0},   // inside and on the hull
        {{3, 0, 0}, 2.0},                        // beyond a face
        {{2, 2, 0}, std::sqrt(2.0)},             // beyond an edge
        {{3, 3, 3, 0.5, 0, 0}, 2.0 * std::sqrt(3.0)},  // beyond a corner: more than any plane distance
    };
    for (const Case& c : cases) {
        const HullMeasures m = MeasureHull(CubeCorners(), sizes, indices, c.points);
        EXPECT_NEAR(m.maxOutsideDistance, c.distance, 1e-12);
        EXPECT_DOUBLE_EQ(m.volume, 8.0);
        EXPECT_DOUBLE_EQ(m.surfaceArea, 24.0);
    }
}

TEST(OutsideDistance, DoesNotDependOnTheWinding) {
    std::vector<uint32_t> sizes, indices;
    CubeFaces(sizes, indices);
    // Swapping the first and last corner turns each triangle over, 0 2 3 becoming 3 2 0, while its
    // plane and area stay the same.
    for (size_t f = 0; f < indices.size(); f += 3) std::swap(indices[f], indices[f + 2]);
    const HullMeasures m = MeasureHull(CubeCorners(), sizes, indices, {0.5, 0.5, 0.5, 0, 0, 2});
    EXPECT_DOUBLE_EQ(m.volume, 8.0);
    // Comes from (0, 0, 2), one unit above the side z = 1; the other point is inside and adds
    // nothing.
    EXPECT_DOUBLE_EQ(m.maxOutsideDistance, 1.0);
}

TEST(HullRequest, IsThePluginsRequestAdjustedByTheOptions) {
    struct Case {
        bool polygons, reverse;
        uint32_t flags;
    };
    // Starting from 5, polygons clears bit value 1 and reverse adds 2, independently of each
    // other: 5 - 1 + 2 = 6 with both.
    for (const Case c : {Case{false, false, 5u}, Case{true, false, 4u}, Case{false, true, 7u}, Case{true, true, 6u}}) {
        ToolSettings settings;
        settings.polygons = c.polygons;
        settings.reverse = c.reverse;
        const HullRequest request = RequestFor(settings);
        EXPECT_EQ(request.mFlags, c.flags);
        // This is 0.001f widened to double. The plain double 0.001 is a different number and would
        // fail the exact comparison.
        EXPECT_EQ(request.mMergeEpsilon, 0.0010000000474974513);
        EXPECT_EQ(request.mSkinWidth, 0.0);
        EXPECT_EQ(request.mMaxVertices, 256);
        // Three doubles of 8 bytes, the tightly packed x, y, z layout of the point arrays.
        EXPECT_EQ(request.mPointStride, 24u);
    }
}

// Parsing has to round to float before widening: 0.1 becomes 0.10000000149011612. The arguments
// also cover both spellings, a value as the next word and one after an equals sign.
TEST(HullRequest, TakesTheValuesInSinglePrecisionAsThePluginDoes) {
    const char* argv[] = {"hullsmith", "in.obj", "--skin-width", "0.1", "--merge-epsilon=0.001", "--max-vertices",
                          "0"};
    ToolSettings settings;
    ToolError error;
    ASSERT_EQ(ParseArguments(7, argv, settings, error), PARSE_RUN) << error.message;
    EXPECT_EQ(settings.skinWidth, 0.10000000149011612);
    EXPECT_EQ(settings.mergeEpsilon, 0.0010000000474974513);
    // Zero is a valid value that lifts the vertex limit, so it must not be replaced by the default
    // of 256.
    EXPECT_EQ(settings.maxVertices, 0);
}

TEST(MeshSelection, HullsOnlyTheMeshesTheGlobsMatch) {
    ScratchDir dir;
    std::string obj;
    const char* names[] = {"crate_a", "rock", "crate_b", "barrel"};
    // Builds four unit cubes 3 apart along x, each its own object, with corners numbered by the
    // bits of i.
    for (int m = 0; m < 4; ++m) {
        obj += std::string("o ") + names[m] + "\n";
        for (int i = 0; i < 8; ++i)
            obj += "v " + std::to_string(m * 3 + (i & 1)) + " " + std::to_string((i >> 1) & 1) + " " +
                   std::to_string((i >> 2) & 1) + "\n";
        // OBJ vertex numbers run on through the whole file, so each cube's faces are shifted by
        // the 8 vertices of every cube before it: in the third, 1 3 4 2 becomes 17 19 20 18.
        const int b = 8 * m;
        for (const char* f : {"1 3 4 2", "5 6 8 7", "1 2 6 5", "2 4 8 6", "4 3 7 8", "3 1 5 7"}) {
            int a[4];
            std::sscanf(f, "%d %d %d %d", &a[0], &a[1], &a[2], &a[3]);
            obj += "f " + std::to_string(a[0] + b) + " " + std::to_string(a[1] + b) + " " + std::to_string(a[2] + b) +
                   " " + std::to_string(a[3] + b) + "\n";
        }
    }
    WriteFile(dir / "props.obj", obj);
    // The short and long option add up: a mesh is taken when either pattern matches. Only rock
    // matches neither.
    const ToolRun run = RunTool({dir / "props.obj", "--json", "-m", "crate*", "--mesh", "barr?l"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> meshes = JsonMeshLines(run.out);
    ASSERT_EQ(meshes.size(), 3u);
    // Hulls are listed in the order of the meshes in the file.
    EXPECT_EQ(JsonText(meshes[0], "hull_name"), "crate_a_lod1");
    EXPECT_EQ(JsonText(meshes[1], "hull_name"), "crate_b_lod1");
    EXPECT_EQ(JsonText(meshes[2], "hull_name"), "barrel_lod1");
}

TEST(ExampleModel, HullsAllThreeProps) {
    ScratchDir dir;
    const ToolRun run =
        RunTool({std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj", "-o", dir / "props_lod1.obj"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("3 hulls written to"), std::string::npos) << run.out;
    for (const char* name : {"rock", "barrel", "bracket"}) EXPECT_NE(run.out.find(name), std::string::npos);
    // The whole directory is compared, so a temporary file left behind by the writing would fail
    // the test; the material file belongs to the OBJ output.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"props_lod1.obj", "props_lod1.mtl"}));
}

}  // namespace
}  // namespace hullsmith::testing

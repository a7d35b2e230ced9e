// hullsmith --exact: the exact hull end to end (report, faces, shapes
// without volume, refused options) and its exactly computed outside
// distance.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cli/ExactOutside.h"
#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

// The cube [0, 2]^3 with face centres, edge middles and an inside point.
std::string CubeWithExtras() {
    std::string xyz;
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
            for (int k = 0; k <= 2; ++k)
                xyz += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k) + "\n";
    return xyz;
}

TEST(ExactTool, ReportsTheExactHull) {
    struct Case {
        std::vector<std::string> options;
        int faces;
    };
    const Case cases[] = {{{"--exact"}, 12}, {{"--exact", "--polygons"}, 6}, {{"--exact", "--polygons", "--reverse"}, 6}};
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "cube.xyz", CubeWithExtras());
        std::vector<std::string> args = {dir / "cube.xyz", "--json", "-o", dir / "hull.obj", "--hull-only"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> meshes = JsonMeshLines(run.out);
        ASSERT_EQ(meshes.size(), 1u) << run.out;
        EXPECT_EQ(JsonNumber(meshes[0], "hull_vertices"), 8);
        EXPECT_EQ(JsonNumber(meshes[0], "hull_faces"), c.faces);
        EXPECT_DOUBLE_EQ(JsonNumber(meshes[0], "volume"), 8.0);
        EXPECT_DOUBLE_EQ(JsonNumber(meshes[0], "surface_area"), 24.0);
        EXPECT_EQ(JsonNumber(meshes[0], "max_outside_distance"), 0.0);
        EXPECT_NE(run.out.find("\"exact\": true"), std::string::npos);
        // Only the corners are written.
        const std::string obj = ReadFile(dir / "hull.obj");
        size_t vertexLines = 0;
        for (size_t at = obj.find("\nv "); at != std::string::npos; at = obj.find("\nv ", at + 1)) ++vertexLines;
        EXPECT_EQ(vertexLines, 8u);
    }
}

TEST(ExactTool, ShapesWithoutVolumeAndRefusedOptions) {
    ScratchDir dir;
    WriteFile(dir / "flat.xyz", "0 0 3\n2 0 3\n2 2 3\n0 2 3\n1 1 3\n1 0 3\n");
    const ToolRun flat = RunTool({dir / "flat.xyz", "--json", "--exact", "--polygons"});
    ASSERT_EQ(flat.exitCode, 0) << flat.err;
    const std::string mesh = JsonMeshLines(flat.out).at(0);
    EXPECT_EQ(JsonNumber(mesh, "hull_vertices"), 4);
    EXPECT_EQ(JsonNumber(mesh, "hull_faces"), 1);
    EXPECT_EQ(JsonNumber(mesh, "volume"), 0.0);
    EXPECT_EQ(JsonNumber(mesh, "max_outside_distance"), 0.0);

    WriteFile(dir / "line.xyz", "0 0 0\n1 1 1\n3 3 3\n2 2 2\n");
    const ToolRun line = RunTool({dir / "line.xyz", "--exact"});
    EXPECT_EQ(line.exitCode, 7);
    EXPECT_NE(line.err.find("one line: the exact hull is the segment between vertices 0 and 2"), std::string::npos)
        << line.err;

    for (const char* option : {"--max-vertices", "--skin-width", "--merge-epsilon"}) {
        const ToolRun refused = RunTool({dir / "flat.xyz", "--exact", option, "0"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find(std::string(option) + " does not apply"), std::string::npos) << refused.err;
    }
}

// The exact check finds a point just outside, which rounded plane distances
// miss, and keeps 0 for points exactly on faces, which rounding may put out.
TEST(ExactTool, OutsideDistanceIsDecidedExactly) {
    const std::vector<double> corners = {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3};
    const std::vector<uint32_t> sizes = {3, 3, 3, 3};
    const std::vector<uint32_t> faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // Points on the slanted face x + y + z = 3, which rounding scatters.
    std::vector<double> on;
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200; ++i) {
        const double x = static_cast<double>(rng() % 1024) / 512.0, y = static_cast<double>(rng() % 512) / 1024.0;
        on.insert(on.end(), {x, y, 3.0 - x - y});
    }
    EXPECT_EQ(ExactOutsideDistance(corners, sizes, faces, on), 0.0);
    std::vector<double> beyond = on;
    beyond.insert(beyond.end(), {1.0, 1.0, std::nextafter(1.0, 2.0)});
    EXPECT_GT(ExactOutsideDistance(corners, sizes, faces, beyond), 0.0);
    // A flat hull: the square, points on it and one beside it in its plane.
    const std::vector<double> square = {0, 0, 1, 2, 0, 1, 2, 2, 1, 0, 2, 1};
    EXPECT_EQ(ExactOutsideDistance(square, {4}, {0, 1, 2, 3}, {1, 1, 1, 2, 1, 1, 0.5, 0, 1}), 0.0);
    EXPECT_GT(ExactOutsideDistance(square, {4}, {0, 1, 2, 3}, {1, 1, 1, 2.5, 1, 1}), 0.0);
    EXPECT_GT(ExactOutsideDistance(square, {3, 3}, {0, 1, 2, 0, 2, 3}, {1, 1, std::nextafter(1.0, 0.0)}), 0.0);
}

}  // namespace
}  // namespace hullsmith::testing

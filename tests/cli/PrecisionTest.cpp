// What the written hull holds: OBJ (the hulls alone or beside their model)
// and PLY keep the double vertices; formats through Assimp's single-precision
// meshes warn when that is coarse next to the hull's size, and the report
// measures what they hold. OBJ gets flat normals or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "cli/HullFixtures.h"
#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

// A 10 m lump at coordinates like a map projection's (5e6 m): single
// precision steps by half a metre there.
std::vector<double> FarCloud() {
    std::vector<double> cloud = LumpyCloud(400);
    for (size_t i = 0; i < cloud.size(); i += 3) {
        cloud[i] = 5e6 + 5.0 * cloud[i];
        cloud[i + 1] = 4e6 + 5.0 * cloud[i + 1];
        cloud[i + 2] = 100.0 + 5.0 * cloud[i + 2];
    }
    return cloud;
}

std::string PointText(const std::vector<double>& points) {
    std::string text;
    char line[96];
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", points[i], points[i + 1], points[i + 2]);
        text += line;
    }
    return text;
}

// The numbers of the lines of text that hold three (OBJ: "v x y z").
std::vector<double> VertexNumbers(const std::string& text, bool obj) {
    std::vector<double> numbers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (obj && line.compare(0, 2, "v ") != 0) continue;
        double x, y, z;
        char rest;
        if (std::sscanf(line.c_str() + (obj ? 2 : 0), "%lf %lf %lf %c", &x, &y, &z, &rest) != 3) continue;
        numbers.insert(numbers.end(), {x, y, z});
    }
    return numbers;
}

struct PrecisionCase {
    const char* output;
    std::vector<std::string> options;
    bool keepsDoubles;  // the text holds the library's doubles (checked where it is text)
    bool textToCheck;
    bool hullOnly = true;  // else the points and their hull
};
void PrintTo(const PrecisionCase& c, std::ostream* os) { *os << c.output; }

class WrittenPrecision : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(WrittenPrecision, KeepsOrWarnsAndTheReportMeasuresTheFile) {
    const PrecisionCase& c = GetParam();
    ScratchDir dir;
    const std::vector<double> cloud = FarCloud();
    WriteFile(dir / "far.xyz", PointText(cloud));
    std::vector<std::string> args = {dir / "far.xyz", "-o", dir / c.output, "--json", "--max-vertices", "0"};
    if (c.hullOnly) args.push_back("--hull-only");
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> meshes = JsonMeshLines(run.out);
    ASSERT_EQ(meshes.size(), 1u);
    const double outside = JsonNumber(meshes[0], "max_outside_distance");
    if (c.keepsDoubles) {
        // PLY merges points and hull into one mesh, and says so; nothing else.
        if (c.hullOnly || std::string(c.output).find(".ply") == std::string::npos) {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(run.err.find("coarser coordinates"), std::string::npos) << run.err;
        // Within the growth tolerance, 0.001 of the diagonal.
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (size_t i = 0; i < cloud.size(); ++i) {
            lo[i % 3] = std::min(lo[i % 3], cloud[i]);
            hi[i % 3] = std::max(hi[i % 3], cloud[i]);
        }
        const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                          (hi[2] - lo[2]) * (hi[2] - lo[2]));
        EXPECT_LE(outside, 0.0010000000474974513 * diagonal);
        if (c.textToCheck && c.hullOnly) {
            const bool obj = std::string(c.output).find(".obj") != std::string::npos;
            EXPECT_EQ(VertexNumbers(ReadFile(dir / c.output), obj), PluginHull(cloud, 0).vertices);
        }
        if (c.textToCheck && !c.hullOnly) {
            // The points first, then the hull, each as the doubles they are.
            const bool obj = std::string(c.output).find(".obj") != std::string::npos;
            const std::vector<double> all = VertexNumbers(ReadFile(dir / c.output), obj);
            ASSERT_GE(all.size(), cloud.size());
            const auto split = all.begin() + static_cast<long>(cloud.size());
            EXPECT_EQ(std::vector<double>(all.begin(), split), cloud);
            EXPECT_EQ(std::vector<double>(split, all.end()), PluginHull(cloud, 0).vertices);
        }    } else {
        EXPECT_NE(run.err.find("coarser coordinates"), std::string::npos) << run.err;
        EXPECT_GT(outside, 0.1) << "the report measures the single-precision hull that was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenPrecision,
                         ::testing::Values(PrecisionCase{"hull.obj", {}, true, true},
                                           PrecisionCase{"hull.ply", {"--ascii"}, true, true},
                                           PrecisionCase{"hull.ply", {}, true, false},
                                           PrecisionCase{"model.obj", {}, true, true, false},
                                           PrecisionCase{"model.ply", {"--ascii"}, true, true, false},
                                           PrecisionCase{"model.ply", {}, true, false, false},
                                           PrecisionCase{"hull.stl", {}, false, false},
                                           PrecisionCase{"hull.glb", {}, false, false}),
                         [](const ::testing::TestParamInfo<PrecisionCase>& info) {
                             std::string name = info.param.output + std::string(info.param.options.empty() ? "" : "_ascii") +
                                                (info.param.hullOnly ? "" : "_with_points");
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// An OBJ's hull carries no smoothed normals: the hull alone none at all, the
// hull beside its model one normal per face, perpendicular to the face and
// pointing out of the hull.
TEST(ObjNormals, AreFlatOrAbsent) {
    ScratchDir dir;
    const std::string input = std::string(HULLSMITH_SOURCE_DIR) + "/examples/props.obj";
    ASSERT_EQ(RunTool({input, "-o", dir / "alone.obj", "--hull-only", "-q"}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "alone.obj").find("\nvn "), std::string::npos);

    ASSERT_EQ(RunTool({input, "-o", dir / "model.obj", "-q"}).exitCode, 0);
    std::vector<std::array<double, 3>> v, vn;
    std::istringstream in(ReadFile(dir / "model.obj"));
    std::string line, object;
    int checkedFaces = 0;
    std::vector<std::pair<std::vector<long>, long>> faces;  // of the hulls: corners, normal
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "o" || kind == "g") words >> object;
        if (kind == "v" || kind == "vn") {
            std::array<double, 3> p;
            words >> p[0] >> p[1] >> p[2];
            (kind == "v" ? v : vn).push_back(p);
        }
        if (kind == "f" && object.size() > 5 && object.compare(object.size() - 5, 5, "_lod1") == 0) {
            std::vector<long> corners;
            long normal = -1;
            std::string corner;
            while (words >> corner) {
                corners.push_back(std::stol(corner) - 1);
                const size_t slash = corner.rfind('/');
                ASSERT_NE(slash, std::string::npos) << line;
                const long n = std::stol(corner.substr(slash + 1)) - 1;
                EXPECT_TRUE(normal < 0 || normal == n) << "one normal per face: " << line;
                normal = n;
            }
            faces.push_back({corners, normal});
        }
    }
    ASSERT_FALSE(faces.empty());
    for (const auto& face : faces) {
        const std::array<double, 3>& n = vn.at(static_cast<size_t>(face.second));
        const std::array<double, 3>& a = v.at(static_cast<size_t>(face.first[0]));
        const std::array<double, 3>& b = v.at(static_cast<size_t>(face.first[1]));
        const std::array<double, 3>& c = v.at(static_cast<size_t>(face.first[2]));
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
        if (length < 1e-9) continue;
        // The normal is the face's own, counter-clockwise seen from outside.
        const double along = (n[0] * cross[0] + n[1] * cross[1] + n[2] * cross[2]) / length;
        EXPECT_NEAR(along, 1.0, 1e-5);
        ++checkedFaces;
    }
    EXPECT_GT(checkedFaces, 100);
}

}  // namespace
}  // namespace hullsmith::testing

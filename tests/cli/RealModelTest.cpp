// The tool on real meshes (../shared/models beside the repository): every run
// succeeds, the unlimited hull leaves no input vertex far outside, and the
// approximation error never grows as the vertex limit is raised. The larger
// models are left out: the hull of tens of thousands of points takes too long
// under the sanitizers.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

#include "cli/ToolRunner.h"

namespace hullsmith::testing {
namespace {

double BoundingBoxDiagonal(const std::string& path) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) return 0.0;
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned v = 0; v < scene->mMeshes[m]->mNumVertices; ++v)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], scene->mMeshes[m]->mVertices[v][k]);
                hi[k] = std::max(hi[k], scene->mMeshes[m]->mVertices[v][k]);
            }
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum += (double(hi[k]) - lo[k]) * (double(hi[k]) - lo[k]);
    return std::sqrt(sum);
}

class RealModel : public ::testing::TestWithParam<const char*> {};

TEST_P(RealModel, HullErrorIsSmallAndFallsWithTheVertexLimit) {
    const std::string path = std::string(HULLSMITH_MODELS_DIR) + "/" + GetParam();
    if (!FileExists(path)) GTEST_SKIP() << path << " is not there";
    const double diagonal = BoundingBoxDiagonal(path);
    ASSERT_GT(diagonal, 0.0);

    ScratchDir dir;
    std::vector<double> errors;
    for (const int limit : {0, 16, 64, 256}) {
        const ToolRun run = RunTool({path, "--max-vertices", std::to_string(limit), "--json", "-o", dir / "hull.glb"});
        ASSERT_EQ(run.exitCode, 0) << "limit " << limit << ": " << run.err;
        const std::vector<std::string> meshes = JsonMeshLines(run.out);
        ASSERT_EQ(meshes.size(), 1u) << run.out;
        const double hullVertices = JsonNumber(meshes[0], "hull_vertices");
        EXPECT_GE(hullVertices, 4);
        if (limit > 0) {
            EXPECT_LE(hullVertices, limit);
        }
        errors.push_back(JsonNumber(meshes[0], "max_outside_distance"));
        ASSERT_GE(errors.back(), 0.0) << meshes[0];
    }
    // Without a limit only the merging of points within 0.001 of the extent
    // per axis, and the hull's own tolerance, leave vertices outside.
    EXPECT_LE(errors[0], 0.005 * diagonal);
    const double slack = 1e-9 * diagonal;
    EXPECT_LE(errors[2], errors[1] + slack) << "limit 64 against 16";
    EXPECT_LE(errors[3], errors[2] + slack) << "limit 256 against 64";
}

INSTANTIATE_TEST_SUITE_P(Models, RealModel,
                         ::testing::Values("Cube.off", "woody.obj", "suzanne.obj", "Wuson.off", "featuretype.STL",
                                           "teapot.obj", "spot.obj", "rocker-arm.obj", "1002_tray_bottom.STL"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace hullsmith::testing

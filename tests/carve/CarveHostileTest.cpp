// Carving clouds that reach the end of the double range: found by the carve
// fuzzer, where the grown box got a side at infinity and the carve handed out
// vertices that were not finite. The fuzzer's corpus is replayed too.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "CarveTestSupport.h"
#include "fuzz/CarveCase.h"
#include "carve/CarveHull.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {
using CarveHostileTest = CarveTest;
}  // namespace

TEST_F(CarveHostileTest, BoxBeyondTheDoubleRangeIsRefused) {
    const Vector3 points[] = {{-1.5e308, 0, 0}, {1.5e308, 0, 0}, {0, 1e308, 0}, {0, 0, 1e308}};
    // Planes parallel to the box sides make the carve move them out by half the diagonal.
    Plane planes[] = {{{1, 0, 0}, -1.5e308}, {{-1, 0, 0}, -1.5e308}, {{0, 1, 0}, -1e308}};
    Carved out;
    out.result = CarveHull(points, 4, planes, 3, 35, out.vertices, out.vertexCount, out.faceList, out.faceListLength,
                           0.5);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.vertices, nullptr);
    EXPECT_EQ(out.vertexCount, -7);
    EXPECT_EQ(out.faceList, nullptr);
}

// Large clouds whose box and diagonal stay in range still carve, with every
// vertex finite.
TEST_F(CarveHostileTest, LargeCloudStillCarves) {
    const Vector3 points[] = {{-1e150, 0, 0}, {1e150, 0, 0}, {0, 1e150, 0}, {0, 0, 1e150}};
    Plane planes[] = {{{0, 0, -1}, 0}};
    Carved out;
    out.result = CarveHull(points, 4, planes, 1, 35, out.vertices, out.vertexCount, out.faceList, out.faceListLength,
                           1e149);
    ASSERT_EQ(out.result, 1);
    for (int v = 0; v < out.vertexCount; ++v) {
        EXPECT_TRUE(std::isfinite(out.vertices[v].x) && std::isfinite(out.vertices[v].y) &&
                    std::isfinite(out.vertices[v].z));
    }
}

// The carve fuzzer's seed corpus, with its findings, replayed through the
// fuzzer's own checks.
TEST_F(CarveHostileTest, FuzzCorpusReplays) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path corpus = root / "fuzz" / "corpus" / "carve";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(hullsmith::fuzzing::CheckCarveCase(bytes.data(), bytes.size()), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

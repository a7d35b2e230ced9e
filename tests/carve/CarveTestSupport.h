// Helpers shared by the carving tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "carve/Polytope.h"

namespace hullsmith {
namespace carve_testing {

constexpr double kLoadPlaneTestEpsilon = 0.0010000000474974513;

struct PolytopeDeleter {
    void operator()(Polytope* p) const { DestroyPolytope(p); }
};
using PolytopePtr = std::unique_ptr<Polytope, PolytopeDeleter>;

// Carving sets the module tolerance; every test starts from the load value.
class CarveTest : public ::testing::Test {
protected:
    void SetUp() override { gPlaneTestEpsilon = kLoadPlaneTestEpsilon; }
    void TearDown() override { gPlaneTestEpsilon = kLoadPlaneTestEpsilon; }
};

// The outputs of one carve, freed as the caller of CarveHull frees them.
struct Carved {
    int result = -7;
    Vector3* vertices = nullptr;
    int vertexCount = -7;
    int* faceList = nullptr;
    int faceListLength = -7;
    ~Carved() {
        std::free(vertices);
        std::free(faceList);
    }
};

// Start vertices of the half-edges of face f, in run order.
inline std::vector<int> FaceLoop(const Polytope& p, int f) {
    std::vector<int> loop;
    for (int i = 0; i < p.mEdges.count; ++i)
        if (p.mEdges.items[i].mFace == f) loop.push_back(p.mEdges.items[i].mVertex);
    return loop;
}

inline void ExpectSamePlane(const Plane& expected, const Plane& actual) {
    EXPECT_EQ(expected.normal.x, actual.normal.x);
    EXPECT_EQ(expected.normal.y, actual.normal.y);
    EXPECT_EQ(expected.normal.z, actual.normal.z);
    EXPECT_EQ(expected.dist, actual.dist);
}

}  // namespace carve_testing
}  // namespace hullsmith

// BuildExactHull, the public form of the exact hull: result codes, vertex
// numbering, both face forms and windings, planes and failures (calls from
// several threads at once: tests/threads, under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exact/ExactHull.h"
#include "exact/Predicates.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {
namespace {

// Holds copies of an output's arrays, so the tests can read them after FreeExactHull. After a
// failure the arrays are empty and faces is 0.
struct Built {
    ExactHullResult result;
    std::vector<double> vertices;
    std::vector<uint32_t> index, indices;
    std::vector<double> planes;
    uint32_t faces = 0;
};

// The point count follows from the bytes: 48 doubles at a stride of 24 make 16 points, at a stride
// of 48 they make 8. A failed build returns before anything is read or freed.
Built Build(const std::vector<double>& xyz, uint32_t flags, uint32_t stride = 24) {
    ExactHullRequest request;
    request.mFlags = flags;
    request.mPointCount = static_cast<uint32_t>(xyz.size() * sizeof(double) / stride);
    request.mPoints = xyz.data();
    request.mPointStride = stride;
    ExactHullOutput out;
    Built b;
    b.result = BuildExactHull(request, out);
    if (b.result == EXACT_HULL_FAIL) return b;
    b.vertices.assign(out.mVertexData, out.mVertexData + 3 * out.mVertexCount);
    b.index.assign(out.mVertexIndex, out.mVertexIndex + out.mVertexCount);
    b.indices.assign(out.mIndexData, out.mIndexData + out.mIndexCount);
    // Planes are optional in the output: a null pointer leaves the vector empty, which the
    // triangle case below expects.
    if (out.mPlaneData) b.planes.assign(out.mPlaneData, out.mPlaneData + 4 * out.mFaceCount);
    b.faces = out.mFaceCount;
    FreeExactHull(out);
    EXPECT_EQ(out.mVertexData, nullptr);
    return b;
}

// The cube [-1, 1]^3 with every face's centre, an edge's middle and an
// inside point: only the eight corners are vertices, the six faces squares.
std::vector<double> CubeWithExtras() {
    // These three points take the numbers 0 to 2, the corners 3 to 10 and the five other face
    // centres 11 to 15. Corner i = 5 is (1, -1, 1), number 8.
    std::vector<double> xyz = {0, 0, 0, 0, 0, 1, 1, 1, 0};  // inside, a face centre, an edge's middle
    for (int i = 0; i < 8; ++i) xyz.insert(xyz.end(), {i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    xyz.insert(xyz.end(), {-1, 0, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, 0, 0, -1});
    return xyz;
}

TEST(BuildExactHull, CubeInBothFormsAndWindings) {
    const std::vector<double> xyz = CubeWithExtras();
    const Built merged = Build(xyz, EXACT_HULL_MERGED_FACES);
    ASSERT_EQ(merged.result, EXACT_HULL_POLYTOPE);
    EXPECT_EQ(merged.index, (std::vector<uint32_t>{3, 4, 5, 6, 7, 8, 9, 10}));
    // The corners start at double 9, after three points, and must come out bit for bit in input
    // order.
    EXPECT_EQ(std::memcmp(merged.vertices.data(), xyz.data() + 9, 24 * sizeof(double)), 0);
    ASSERT_EQ(merged.faces, 6u);
    // Six faces, each stored as a count of 4 and four corner numbers, make 30 entries. That is why
    // face f starts at 5 * f.
    ASSERT_EQ(merged.indices.size(), 30u);
    for (uint32_t f = 0; f < 6; ++f) {
        const uint32_t* face = merged.indices.data() + 5 * f;
        ASSERT_EQ(face[0], 4u);
        const double* n = merged.planes.data() + 4 * f;
        EXPECT_DOUBLE_EQ(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0);
        EXPECT_DOUBLE_EQ(n[3], -1.0);  // n . x = 1 on each face of the cube
        for (int k = 1; k <= 4; ++k) {
            const double* v = merged.vertices.data() + 3 * face[k];
            EXPECT_DOUBLE_EQ(n[0] * v[0] + n[1] * v[1] + n[2] * v[2] + n[3], 0.0);
            EXPECT_LE(face[1], face[k]);  // from the lowest number
        }
        // Counter-clockwise seen from outside: the first turn's normal points along n.
        const double* a = merged.vertices.data() + 3 * face[1];
        const double* b = merged.vertices.data() + 3 * face[2];
        const double* c = merged.vertices.data() + 3 * face[3];
        // Stepping from a along n leads outside the cube, and Orient3d gives 1 for a point on that
        // side of a counter-clockwise a, b, c.
        const double up[3] = {a[0] + n[0], a[1] + n[1], a[2] + n[2]};
        EXPECT_EQ(exact::Orient3d(a, b, c, up), 1);
    }
    // Triangles: the merged faces' fans; reversed: the same faces turned over.
    const Built triangles = Build(xyz, 0);
    ASSERT_EQ(triangles.result, EXACT_HULL_POLYTOPE);
    std::vector<uint32_t> fans;
    for (uint32_t f = 0; f < 6; ++f) {
        const uint32_t* face = merged.indices.data() + 5 * f + 1;
        // A square (0, 1, 2, 3) is cut into (0, 1, 2) and (0, 2, 3), both starting at its first
        // corner.
        fans.insert(fans.end(), {face[0], face[1], face[2], face[0], face[2], face[3]});
    }
    EXPECT_EQ(triangles.indices, fans);
    EXPECT_EQ(triangles.faces, 12u);
    EXPECT_TRUE(triangles.planes.empty());
    const Built reversed = Build(xyz, EXACT_HULL_MERGED_FACES | EXACT_HULL_REVERSE_ORDER);
    const Built reversedTriangles = Build(xyz, EXACT_HULL_REVERSE_ORDER | 0x80);  // unknown bits ignored
    // Reversing changes the order of the corners but leaves the planes pointing outwards.
    EXPECT_EQ(reversed.planes, merged.planes);
    for (uint32_t f = 0; f < 6; ++f) {
        const uint32_t* m = merged.indices.data() + 5 * f;
        const uint32_t* r = reversed.indices.data() + 5 * f;
        // The first corner stays in place and the rest run backwards: 1 2 3 4 becomes 1 4 3 2.
        EXPECT_EQ(std::vector<uint32_t>({r[0], r[1], r[2], r[3], r[4]}), std::vector<uint32_t>({4, m[1], m[4], m[3], m[2]}));
    }
    for (size_t t = 0; t < fans.size(); t += 3)
        EXPECT_EQ(std::vector<uint32_t>(reversedTriangles.indices.begin() + t, reversedTriangles.indices.begin() + t + 3),
                  std::vector<uint32_t>({fans[t], fans[t + 2], fans[t + 1]}));
}

TEST(BuildExactHull, ResultCodesWithoutVolume) {
    struct Case {
        std::vector<double> xyz;
        ExactHullResult result;
        std::vector<uint32_t> index;
        uint32_t faces;
    };
    // Point 3 is the middle of the square and drops out. On the segment the middle and the
    // repeated end drop out, and the end keeps its lower number 0. In the last case -0.0 and 0.0
    // count as the same coordinate.
    const Case cases[] = {
        {{0, 0, 5, 2, 0, 5, 2, 2, 5, 1, 1, 5, 0, 2, 5}, EXACT_HULL_POLYGON, {0, 1, 2, 4}, 1},
        {{1, 1, 1, 3, 3, 3, 2, 2, 2, 1, 1, 1}, EXACT_HULL_SEGMENT, {0, 1}, 0},
        {{4, 5, 6, 4, 5, 6}, EXACT_HULL_POINT, {0}, 0},
        {{-0.0, 0, 0, 0, -0.0, 0}, EXACT_HULL_POINT, {0}, 0},
    };
    for (const Case& c : cases) {
        const Built b = Build(c.xyz, EXACT_HULL_MERGED_FACES);
        EXPECT_EQ(b.result, c.result);
        EXPECT_EQ(b.index, c.index);
        EXPECT_EQ(b.faces, c.faces);
    }
    // The flat square in z = 5 is seen from +z: counter-clockwise there.
    const Built square = Build(cases[0].xyz, EXACT_HULL_MERGED_FACES);
    // Indices count output vertices, not input points, so the last corner is 3 although its input
    // number is 4.
    EXPECT_EQ(square.indices, (std::vector<uint32_t>{4, 0, 1, 2, 3}));
    EXPECT_EQ(square.planes, (std::vector<double>{0, 0, 1, -5}));
    const Built fan = Build(cases[0].xyz, 0);
    EXPECT_EQ(fan.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(BuildExactHull, FailuresLeaveTheOutputAlone) {
    std::vector<double> xyz = CubeWithExtras();
    ExactHullOutput out;
    // The 77 is a marker: a failing call that wrote to the output would change it.
    out.mVertexCount = 77;
    ExactHullRequest request;
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    ExactHullRequest bad[4] = {request, request, request, request};
    // The four requests fail for different reasons: no points, a count of zero, a stride below the
    // 24 bytes of one point, and a NaN in the z of point 6.
    bad[0].mPoints = nullptr;
    bad[1].mPointCount = 0;
    bad[2].mPointStride = 16;
    std::vector<double> withNan = xyz;
    withNan[20] = std::nan("");
    bad[3].mPoints = withNan.data();
    for (const ExactHullRequest& r : bad) {
        EXPECT_EQ(BuildExactHull(r, out), EXACT_HULL_FAIL);
        EXPECT_EQ(out.mVertexCount, 77u);
        EXPECT_EQ(out.mVertexData, nullptr);
    }
    // A wider stride: every other point (the cloud's own data between).
    const Built strided = Build(xyz, 0, 48);
    EXPECT_EQ(strided.result, EXACT_HULL_POLYTOPE);
    // At a stride of 48 bytes, point k starts at double 6 * k; 24 bytes are its three coordinates.
    for (size_t v = 0; v < strided.index.size(); ++v)
        EXPECT_EQ(std::memcmp(strided.vertices.data() + 3 * v, xyz.data() + 6 * strided.index[v], 24), 0);
}

}  // namespace
}  // namespace hullsmith

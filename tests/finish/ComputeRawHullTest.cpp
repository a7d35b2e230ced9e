/*
 * Checks the steps that turn a hull into output arrays: renumbering used vertices, cutting face
 * lists into triangles, and the raw hull call as a whole. The first two run on short hand-written
 * lists whose answers can be read off. The raw hull tests also look at WorkingTriangles, state
 * shared between calls, which has to be empty again after success and failure alike.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "finish/RawHull.h"
#include "grow/HullTriangle.h"

using namespace hullsmith;

TEST(CompactVertices, KeepsUsedVerticesInOrderOfFirstUse) {
    std::vector<Vector3> vertices(8);
    for (int i = 0; i < 8; ++i) vertices[i] = {double(i), 0, 0};
    std::vector<uint32_t> indices = {5, 3, 5, 7};
    std::vector<Vector3> out(8, Vector3{-1, -1, -1});
    // Starts at a wrong value, so the count must really be written.
    uint32_t m = 99;
    HullBuilder().CompactVertices(vertices.data(), 8, out.data(), m, indices.data(), 4);
    EXPECT_EQ(m, 3u);
    // 5 is met first and becomes 0, 3 becomes 1, the second 5 reuses 0, and 7 becomes 2.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 0, 2}));
    EXPECT_EQ(out[0].x, 5.0);
    EXPECT_EQ(out[1].x, 3.0);
    EXPECT_EQ(out[2].x, 7.0);
    EXPECT_EQ(out[3].x, -1.0);

    HullBuilder().CompactVertices(vertices.data(), 8, out.data(), m, indices.data(), 0);
    EXPECT_EQ(m, 0u);
}

TEST(FanTriangulate, CutsFacesIntoFansFromTheirFirstVertex) {
    struct Case {
        const char* name;
        std::vector<int> faces;
        std::vector<int> triangles;
    } cases[] = {
        {"two quads", {2, 4, 0, 1, 2, 3, 4, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {"pentagon", {1, 5, 0, 1, 2, 3, 4}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"no faces", {0}, {}},
        {"faces of two vertices add nothing", {2, 2, 0, 1, 3, 4, 5, 6}, {4, 5, 6}},
        {"a count past the end is not followed", {2, 3, 0, 1, 2, 9, 1}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PodArray<IndexTriple> tris;
        // The list starts with the number of faces; each face is then its vertex count followed by
        // its indices.
        FanTriangulate(c.faces.data(), static_cast<int>(c.faces.size()), tris);
        std::vector<int> flat;
        for (int i = 0; i < tris.count; ++i) {
            flat.push_back(tris.items[i].a);
            flat.push_back(tris.items[i].b);
            flat.push_back(tris.items[i].c);
        }
        EXPECT_EQ(flat, c.triangles);
    }
}

TEST(ComputeRawHull, PlainHullKeepsTheWholePointArray) {
    std::vector<Vector3> points;
    // The three low bits of i are x, y and z, giving the cube's corners; the two points added
    // after them lie inside.
    for (int i = 0; i < 8; ++i) points.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    points.push_back({0.5, 0.5, 0.5});
    points.push_back({0.4, 0.6, 0.5});
    // Negative zero compares equal to zero and must take the same plain path.
    for (double skin : {0.0, -0.0}) {
        RawHull raw;
        ASSERT_TRUE(ComputeRawHull(10, points.data(), raw, 0, skin));
        // The same pointer, not a copy, so the count also includes the two inner points.
        EXPECT_EQ(raw.mVertexData, points.data());
        EXPECT_EQ(raw.mVertexCount, 10u);
        // Six square sides of two triangles each, with three indices per triangle.
        EXPECT_EQ(raw.mFaceCount, 12u);
        EXPECT_EQ(raw.mIndexCount, 36u);
        EXPECT_EQ(WorkingTriangles.count, 0);
        EXPECT_EQ(WorkingTriangles.items, nullptr);
        // Only the index array is freed here; the vertex data still belongs to points.
        std::free(raw.mIndexData);
    }
}

TEST(ComputeRawHull, FailedCarveReleasesTheTriangleTable) {
    // Three points: the carve's hull growth fails.
    std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Recognisable values, to show that a failed call leaves the vertex count alone.
    RawHull raw = {7, 7, 7, nullptr, nullptr};
    EXPECT_FALSE(ComputeRawHull(3, points.data(), raw, 0, 0.5));
    EXPECT_EQ(raw.mVertexCount, 7u);
    EXPECT_EQ(WorkingTriangles.count, 0);
    EXPECT_EQ(WorkingTriangles.capacity, 0);
    EXPECT_EQ(WorkingTriangles.items, nullptr);
}

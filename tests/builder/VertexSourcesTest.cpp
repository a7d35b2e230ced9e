/*
 * Checks the BuildHull overload that also reports, for each hull vertex, the index of the input
 * point it came from. The cloud makers feed Request, which only points into the cloud, so the
 * cloud must outlive the build; Result then owns what a successful build hands back. The tests
 * follow the indices back into the cloud through shrinking, merging and a wide stride, expect -1
 * where the hull's vertices are not input points, and expect a failed build to leave the sources
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "base/Vector3.h"

using namespace hullsmith;

namespace {

using Cloud = std::vector<Vector3>;

Cloud Sphere(int n, unsigned seed, double radius, Vector3 at) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    Cloud c;
    for (int i = 0; i < n; ++i) {
        Vector3 d = {g(rng), g(rng), g(rng)};
        const double s = radius / Length(d);
        c.push_back({at.x + d.x * s, at.y + d.y * s, at.z + d.z * s});
    }
    return c;
}

// The axes differ widely in extent: x spans 10, y only 1 and z 10000, so a merge distance or
// rounding error that suits one axis would not suit another.
Cloud Uniform(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-3.0, 7.0);
    Cloud c;
    for (int i = 0; i < n; ++i) c.push_back({u(rng), u(rng) * 0.1, u(rng) * 1e3});
    return c;
}

// Bits 0, 1 and 2 of the index pick the high side in x, y and z, so (1, 1, 1) is point 7.
// FollowTheMergeWinner relies on that numbering.
Cloud CubeCorners() {
    Cloud c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? 1.0 : -1.0, i & 2 ? 1.0 : -1.0, i & 4 ? 1.0 : -1.0});
    return c;
}

// Starts as HULL_FAIL, so a result that was never built, or whose build failed, frees nothing.
// After a build without sources the index pointer still has its default value, which must be null
// for free to ignore it.
struct Result {
    HullResultCode code = HULL_FAIL;
    HullOutput out;
    HullVertexSources sources;
    ~Result() {
        if (code != HULL_OK) return;
        std::free(out.mVertexData);
        std::free(out.mIndexData);
        std::free(sources.mInputIndices);
    }
};

HullRequest Request(const Cloud& cloud, uint32_t flags, double eps, int limit, double skin) {
    HullRequest r;
    r.mFlags = flags;
    r.mPointCount = static_cast<uint32_t>(cloud.size());
    r.mPoints = cloud.empty() ? nullptr : &cloud[0].x;
    r.mPointStride = sizeof(Vector3);
    r.mMergeEpsilon = eps;
    r.mSkinWidth = skin;
    r.mMaxVertices = limit;
    return r;
}

}  // namespace

// The sources leave the output as it is, and every vertex's source is the
// input point it was cleaned from: the same place up to the rescaling's last
// bits (or the shrinking), and the lowest such index.
TEST(VertexSources, NameTheInputPointOfEveryVertex) {
    Cloud withDuplicates = Uniform(3000, 7);
    const size_t original = withDuplicates.size();
    // Appends a copy of every third point, 1000 in all, so point 3000 + k repeats point 3k and the
    // lower index must be reported. The size is taken beforehand because the loop grows the
    // vector.
    for (size_t i = 0; i < original; i += 3) withDuplicates.push_back(withDuplicates[i]);
    struct Case {
        const char* name;
        Cloud cloud;
        uint32_t flags;
        double eps;
        int limit;
        double skin;
    };
    const Case cases[] = {
        {"sphere, no limit, eps 0", Sphere(2000, 1, 5.0, {1e3, -2, 3}), HULL_TRIANGLES, 0.0, 0, 0.0},
        {"sphere, limit 16", Sphere(2000, 2, 1.0, {0, 0, 0}), HULL_TRIANGLES, 0.001, 16, 0.0},
        {"uniform, reversed polygons", Uniform(5000, 3), HULL_REVERSE_ORDER, 0.001, 0, 0.0},
        {"uniform with duplicates, eps 0", withDuplicates, HULL_TRIANGLES, 0.0, 64, 0.0},
        {"uniform with duplicates, merged", withDuplicates, HULL_TRIANGLES, 0.01, 0, 0.0},
        {"shrunk by a negative skin", Sphere(1000, 4, 2.0, {0, 0, 0}), HULL_TRIANGLES | HULL_SKIN_WIDTH, 0.001, 0,
         -0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HullRequest r = Request(c.cloud, c.flags, c.eps, c.limit, c.skin);
        Result plain, traced;
        // The same request is built without and with sources; asking for them must not change a
        // single byte of the output.
        plain.code = HullBuilder().BuildHull(r, plain.out);
        traced.code = HullBuilder().BuildHull(r, traced.out, traced.sources);
        ASSERT_EQ(plain.code, HULL_OK);
        ASSERT_EQ(traced.code, HULL_OK);
        ASSERT_EQ(plain.out.mVertexCount, traced.out.mVertexCount);
        ASSERT_EQ(plain.out.mIndexCount, traced.out.mIndexCount);
        EXPECT_EQ(std::memcmp(plain.out.mVertexData, traced.out.mVertexData, plain.out.mVertexCount * 24), 0);
        EXPECT_EQ(std::memcmp(plain.out.mIndexData, traced.out.mIndexData, plain.out.mIndexCount * 4), 0);

        // The shrinking's centre and factor from the input's box (the cleaned
        // points' box differs from it in the last bits at most).
        Vector3 lo = c.cloud[0], hi = c.cloud[0];
        for (const Vector3& p : c.cloud) GrowBounds(lo, hi, p);
        const Vector3 centre = lo + (hi - lo) * 0.5;
        // A negative skin scales the hull about the box's centre, by an amount relative to the
        // half diagonal. For the sphere of radius 2 that is about 3.46, so -0.25 gives a factor
        // near 0.928.
        const double factor = c.skin < 0 ? 1.0 + c.skin / Length((hi - lo) * 0.5) : 1.0;
        const double slack = 1e-12;
        for (uint32_t v = 0; v < traced.out.mVertexCount; ++v) {
            const int32_t s = traced.sources.mInputIndices[v];
            // Both bounds are asserted, not just expected, because the index is used on the cloud
            // right below.
            ASSERT_GE(s, 0) << "vertex " << v;
            ASSERT_LT(static_cast<size_t>(s), c.cloud.size());
            const double* at = traced.out.mVertexData + 3 * v;
            const Vector3 p = c.cloud[s];
            // The tolerance grows with the point's own coordinates, as rounding does: near (1000,
            // -2, 3) it is about 1e-9. The added 1 keeps it above zero at the origin.
            const double scale = std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + 1.0;
            const Vector3 expected = centre + (p - centre) * factor;
            EXPECT_NEAR(at[0], expected.x, slack * scale);
            EXPECT_NEAR(at[1], expected.y, slack * scale);
            EXPECT_NEAR(at[2], expected.z, slack * scale);
            // The lowest index: no earlier point lies at the source's very place.
            for (int32_t i = 0; i < s; ++i)
                ASSERT_FALSE(c.cloud[i].x == p.x && c.cloud[i].y == p.y && c.cloud[i].z == p.z) << i << " " << s;
        }
    }
}

TEST(VertexSources, FollowTheMergeWinner) {
    // The ninth point merges with the corner (1, 1, 1) and, farther from the
    // centre, takes its place: the vertex stands for point 8.
    Cloud cube = CubeCorners();
    // It lies 0.0005 from the corner, while the epsilon times the z extent of 2.0005 is about
    // 0.002, so the two merge.
    cube.push_back({1, 1, 1.0005});
    Result h;
    h.code = HullBuilder().BuildHull(Request(cube, HULL_TRIANGLES, 0.0010000000474974513, 0, 0.0), h.out, h.sources);
    ASSERT_EQ(h.code, HULL_OK);
    ASSERT_EQ(h.out.mVertexCount, 8u);
    std::vector<int> seen(9, 0);
    for (uint32_t v = 0; v < 8; ++v) {
        const int32_t s = h.sources.mInputIndices[v];
        ASSERT_GE(s, 0);
        ++seen[s];
        const double* at = h.out.mVertexData + 3 * v;
        // The exact comparison works both ways: the raised height must come with source 8, and no
        // other source may have it.
        EXPECT_EQ(at[2] == 1.0005, s == 8);
    }
    // Points 0 to 6 and 8 each appear once. Point 7, the corner that lost the merge, never does.
    EXPECT_EQ(seen, std::vector<int>({1, 1, 1, 1, 1, 1, 1, 0, 1}));
}

// In these cases the hull's vertices are made by the builder: corners of a box put around a
// degenerate cloud, or points moved outward by the skin. Even a vertex that happened to lie near
// an input point must report -1.
TEST(VertexSources, AreMinusOneWhereNoInputPointIs) {
    struct Case {
        const char* name;
        Cloud cloud;
        uint32_t flags;
        double skin;
    };
    const Case cases[] = {
        {"one point: its box", {{1, 2, 3}}, HULL_TRIANGLES, 0.0},
        {"flat: its box", {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 2, 5}}, HULL_TRIANGLES, 0.0},
        {"inflated by a skin", Sphere(500, 5, 1.0, {0, 0, 0}), HULL_TRIANGLES | HULL_SKIN_WIDTH, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result h;
        h.code = HullBuilder().BuildHull(Request(c.cloud, c.flags, 0.001, 0, c.skin), h.out, h.sources);
        ASSERT_EQ(h.code, HULL_OK);
        for (uint32_t v = 0; v < h.out.mVertexCount; ++v) EXPECT_EQ(h.sources.mInputIndices[v], -1) << v;
    }
}

TEST(VertexSources, StrideAndFailure) {
    // Points 32 bytes apart, with a fourth double between them.
    const Cloud sphere = Sphere(300, 6, 1.0, {0, 0, 0});
    std::vector<double> wide;
    // The filler 99 lies far outside the unit sphere, so reading it as a coordinate would show up
    // in the hull.
    for (const Vector3& p : sphere) wide.insert(wide.end(), {p.x, p.y, p.z, 99.0});
    // Request describes the packed cloud; the pointer and stride are then both replaced, while the
    // count of 300 still holds. The reported indices count points, not doubles, so they index the
    // packed sphere directly.
    HullRequest r = Request(sphere, HULL_TRIANGLES, 0.0, 0, 0.0);
    r.mPoints = wide.data();
    r.mPointStride = 32;
    Result h;
    h.code = HullBuilder().BuildHull(r, h.out, h.sources);
    ASSERT_EQ(h.code, HULL_OK);
    for (uint32_t v = 0; v < h.out.mVertexCount; ++v) {
        const int32_t s = h.sources.mInputIndices[v];
        ASSERT_GE(s, 0);
        EXPECT_NEAR(h.out.mVertexData[3 * v], sphere[s].x, 1e-15);
    }

    const Cloud three = {{0, 0, 0}, {1, 2, 0.5}, {2, 0.5, 1}};
    Result failed;
    int32_t marker = 0;
    // The pointer is preset to a local variable to show that a failed build leaves it unchanged.
    // The destructor does not free it, because the code is then HULL_FAIL.
    failed.sources.mInputIndices = &marker;
    failed.code = HullBuilder().BuildHull(Request(three, HULL_TRIANGLES, 0.001, 0, 0.0), failed.out, failed.sources);
    EXPECT_EQ(failed.code, HULL_FAIL);
    EXPECT_EQ(failed.sources.mInputIndices, &marker);
}

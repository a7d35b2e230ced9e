/*
 * Feeds small point clouds, mostly cube corners with known answers, to HullBuilder::BuildHull and
 * checks the resulting vertices, indices and result code. Most tests make a HullRequest with
 * Request, adjust a field or two, run it through Build into a Hull that owns the output blocks,
 * and then compare the bounds with ExpectBox. The request only points at the cloud, so the cloud
 * has to outlive the build. The failure test calls the builder directly instead, because it
 * compares the raw bytes of an output that must stay unwritten.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "base/Vector3.h"
#include "support/OutputChecks.h"

using namespace hullsmith;
using hullsmith::testing_support::CheckOutput;

namespace {

using Cloud = std::vector<Vector3>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Bits 0, 1 and 2 of i choose hi for x, y and z, so i = 3 gives (hi, hi, lo). Corner 0 is (lo, lo,
// lo); the stride 0 and infinite epsilon cases depend on it coming first.
Cloud CubeCorners(double lo, double hi) {
    Cloud c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
    return c;
}

// Owns a BuildHull output and frees it.
struct Hull {
    // Starts as a failure so that the destructor frees nothing until a build has succeeded and
    // filled in the pointers.
    HullResultCode code = HULL_FAIL;
    HullOutput out;
    Hull() = default;
    // A copy would free the same two blocks a second time, so hulls are filled by reference
    // through Build.
    Hull(const Hull&) = delete;
    ~Hull() {
        if (code == HULL_OK) {
            std::free(out.mVertexData);
            std::free(out.mIndexData);
        }
    }
    Vector3 Min() const { return Extreme(-1.0); }
    Vector3 Max() const { return Extreme(1.0); }
    // Multiplying by sign turns one comparison into both searches: with -1, 2 replaces 5 because
    // -2 > -5. Each axis is searched separately, so the result is a corner of the bounding box and
    // need not be a hull vertex. It needs a successful build with at least one vertex, since it
    // starts from vertex 0.
    Vector3 Extreme(double sign) const {
        Vector3 e = {out.mVertexData[0], out.mVertexData[1], out.mVertexData[2]};
        for (uint32_t i = 0; i < out.mVertexCount; ++i) {
            const double* v = out.mVertexData + 3 * i;
            e.x = sign * v[0] > sign * e.x ? v[0] : e.x;
            e.y = sign * v[1] > sign * e.y ? v[1] : e.y;
            e.z = sign * v[2] > sign * e.z ? v[2] : e.z;
        }
        return e;
    }
};

HullRequest Request(const Cloud& cloud, uint32_t flags = HULL_TRIANGLES) {
    HullRequest r;
    r.mFlags = flags;
    r.mPointCount = static_cast<uint32_t>(cloud.size());
    // An empty cloud has no element 0 to take the address of, so it passes null with a count of 0.
    r.mPoints = cloud.empty() ? nullptr : &cloud[0].x;
    r.mPointStride = sizeof(Vector3);
    r.mMergeEpsilon = 0.0010000000474974513;
    r.mSkinWidth = 0.0;
    r.mMaxVertices = 0;
    return r;
}

// Use a fresh Hull for each call: a second build into the same one would overwrite its pointers
// and leak the first output.
void Build(const HullRequest& r, Hull& h) { h.code = HullBuilder().BuildHull(r, h.out); }

// The ASSERT stops this helper before it reads the blocks of a failed build, but it does not stop
// the calling test. Twelve faces are the six sides of the box at two triangles each.
void ExpectBox(const Hull& h, Vector3 lo, Vector3 hi) {
    ASSERT_EQ(h.code, HULL_OK);
    EXPECT_EQ(h.out.mVertexCount, 8u);
    EXPECT_EQ(h.out.mFaceCount, 12u);
    const Vector3 mn = h.Min(), mx = h.Max();
    EXPECT_DOUBLE_EQ(mn.x, lo.x);
    EXPECT_DOUBLE_EQ(mn.y, lo.y);
    EXPECT_DOUBLE_EQ(mn.z, lo.z);
    EXPECT_DOUBLE_EQ(mx.x, hi.x);
    EXPECT_DOUBLE_EQ(mx.y, hi.y);
    EXPECT_DOUBLE_EQ(mx.z, hi.z);
    EXPECT_EQ(CheckOutput(h.out, false), "");
}

}  // namespace

TEST(BuildHull, DegenerateCloudsBecomeBoxes) {
    // Expected half-width of the box around a single point, which has no extent to derive a size
    // from.
    const double p = 0.009999999776482582;
    // Expected half-width on the flat axis. The other axes grow to a half-width equal to their
    // full extent: x from 0 to 1 has its centre at 0.5 and becomes -0.5 to 1.5.
    const double flat = 0.05000000074505806;
    struct Case {
        const char* name;
        Cloud cloud;
        Vector3 lo, hi;
    } cases[] = {
        {"one point", {{1, 2, 3}}, {1 - p, 2 - p, 3 - p}, {1 + p, 2 + p, 3 + p}},
        {"two points", {{0, 0, 0}, {2, 2, 2}}, {-1, -1, -1}, {3, 3, 3}},
        {"flat at z = 5", {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 2, 5}}, {-0.5, -1, 5 - flat}, {1.5, 3, 5 + flat}},
        {"cube +-1", CubeCorners(-1, 1), {-1, -1, -1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hull h;
        Build(Request(c.cloud), h);
        ExpectBox(h, c.lo, c.hi);
    }
}

TEST(BuildHull, FailuresLeaveTheOutputUntouched) {
    // These points differ on all three axes, yet the build must fail, whereas the two-point cloud
    // of the test above gets a box.
    const Cloud three = {{0, 0, 0}, {1, 2, 0.5}, {2, 0.5, 1}};
    Cloud withNaN = CubeCorners(0, 1);
    withNaN[3].y = kNaN;
    Cloud withInf = CubeCorners(0, 1);
    withInf[7].z = -kInf;
    const Cloud cube = CubeCorners(0, 1);

    struct Case {
        const char* name;
        HullRequest request;
    };
    HullRequest nullPoints = Request(cube);
    nullPoints.mPoints = nullptr;
    HullRequest nanSkin = Request(cube, HULL_TRIANGLES | HULL_SKIN_WIDTH);
    nanSkin.mSkinWidth = kNaN;
    HullRequest infSkin = Request(cube, HULL_TRIANGLES | HULL_SKIN_WIDTH);
    infSkin.mSkinWidth = kInf;
    HullRequest hugeCount = Request(cube);
    hugeCount.mPointCount = 0x80000000u;  // beyond the core's int indices; refused before any read
    HullRequest hugeSkin = Request(cube, HULL_TRIANGLES | HULL_SKIN_WIDTH);
    hugeSkin.mSkinWidth = 1e308;  // the carve overflows
    const Case cases[] = {
        {"no points", Request(Cloud{})},
        {"three points with volume", Request(three)},
        {"NaN coordinate", Request(withNaN)},
        {"infinite coordinate", Request(withInf)},
        {"null points", nullPoints},
        {"NaN skin width", nanSkin},
        {"infinite skin width", infSkin},
        {"point count beyond int range", hugeCount},
        {"skin width that overflows the carve", hugeSkin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HullOutput out;
        // A non-zero pattern also exposes a stray write of zero or null. The comparison below
        // covers the whole struct, padding included.
        std::memset(static_cast<void*>(&out), 0xA5, sizeof(out));
        HullOutput before;
        std::memcpy(&before, &out, sizeof(out));
        EXPECT_EQ(HullBuilder().BuildHull(c.request, out), HULL_FAIL);
        EXPECT_EQ(std::memcmp(&before, &out, sizeof(out)), 0);
    }
}

TEST(BuildHull, NonFiniteSkinWidthIsIgnoredWithoutTheFlag) {
    const Cloud cube = CubeCorners(-1, 1);
    HullRequest r = Request(cube);
    r.mSkinWidth = kNaN;
    Hull h;
    Build(r, h);
    ExpectBox(h, {-1, -1, -1}, {1, 1, 1});
}

TEST(BuildHull, NegativeSkinWidthShrinksOnlyWithTheFlag) {
    const Cloud cube = CubeCorners(-1, 1);
    struct Case {
        uint32_t flags;
        double skin;
        // Expected half-width of the cube. For skin -0.5 each corner moves 0.5 inwards along its
        // diagonal, 0.5 / sqrt(3) = 0.2887 on each axis, which leaves 0.7113. For -100 the
        // shrinking stops at about 0.3 of the original size.
        double half;
    } cases[] = {
        {HULL_TRIANGLES | HULL_SKIN_WIDTH, -0.5, 0.7113248654051871},
        {HULL_TRIANGLES | HULL_SKIN_WIDTH, -100.0, 0.30000001192092896},
        {HULL_TRIANGLES, -0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        HullRequest r = Request(cube, c.flags);
        r.mSkinWidth = c.skin;
        Hull h;
        Build(r, h);
        ExpectBox(h, {-c.half, -c.half, -c.half}, {c.half, c.half, c.half});
    }
}

TEST(BuildHull, PositiveSkinWidthCarvesTheInflatedHull) {
    const Cloud cube = CubeCorners(0, 1);
    HullRequest r = Request(cube, HULL_TRIANGLES | HULL_SKIN_WIDTH);
    // The face planes move out by 1, giving -1 to 2. Moving the corners by 1 along their diagonals
    // would only reach about 1.577.
    r.mSkinWidth = 1.0;
    Hull h;
    Build(r, h);
    ExpectBox(h, {-1, -1, -1}, {2, 2, 2});
}

TEST(BuildHull, NearPointMergesAndTheFartherOneSurvives) {
    Cloud cloud = CubeCorners(-1, 1);
    // Lies 0.0005 above the corner (1, 1, 1), inside the merge epsilon of about 0.001, and farther
    // from the centre.
    cloud.push_back({1, 1, 1.0005});
    Hull h;
    Build(Request(cloud), h);
    ASSERT_EQ(h.code, HULL_OK);
    EXPECT_EQ(h.out.mVertexCount, 8u);
    EXPECT_DOUBLE_EQ(h.Max().z, 1.0005);
}

TEST(BuildHull, InteriorPointsAreDroppedAndVerticesNumberedByFirstUse) {
    Cloud cloud = CubeCorners(0, 1);
    cloud.push_back({0.5, 0.5, 0.5});
    cloud.push_back({0.25, 0.5, 0.75});
    Hull h;
    Build(Request(cloud), h);
    ASSERT_EQ(h.code, HULL_OK);
    EXPECT_EQ(h.out.mVertexCount, 8u);
    EXPECT_EQ(h.out.mFaceCount, 12u);
    // Numbering by first use means that the first triangle must read 0, 1, 2.
    EXPECT_EQ(h.out.mIndexData[0], 0u);
    EXPECT_EQ(h.out.mIndexData[1], 1u);
    EXPECT_EQ(h.out.mIndexData[2], 2u);
    for (uint32_t i = 0; i < h.out.mVertexCount; ++i) {
        const double* v = h.out.mVertexData + 3 * i;
        EXPECT_TRUE((v[0] == 0 || v[0] == 1) && (v[1] == 0 || v[1] == 1) && (v[2] == 0 || v[2] == 1));
    }
}

TEST(BuildHull, ReverseOrderAndPolygonFormKeepTheSameHull) {
    const Cloud cube = CubeCorners(-1, 1);
    Hull plain, reversed, polygons, reversedPolygons;
    Build(Request(cube, HULL_TRIANGLES), plain);
    Build(Request(cube, HULL_TRIANGLES | HULL_REVERSE_ORDER), reversed);
    Build(Request(cube, 0), polygons);
    Build(Request(cube, HULL_REVERSE_ORDER), reversedPolygons);
    // The plain hull comes first, so its success is asserted before the others are compared with
    // its data. The 24 below is the size of three doubles.
    for (const Hull* h : {&plain, &reversed, &polygons, &reversedPolygons}) {
        ASSERT_EQ(h->code, HULL_OK);
        ASSERT_EQ(h->out.mVertexCount, plain.out.mVertexCount);
        EXPECT_EQ(std::memcmp(h->out.mVertexData, plain.out.mVertexData, 24 * plain.out.mVertexCount), 0);
    }
    EXPECT_FALSE(plain.out.mPolygons);
    EXPECT_TRUE(polygons.out.mPolygons);
    EXPECT_EQ(polygons.out.mIndexCount, 4 * polygons.out.mFaceCount);
    // Triangle 0 1 2 becomes 2 1 0 when reversed, 3 0 1 2 as a polygon with its leading corner
    // count, and 3 2 1 0 as both. Reversal leaves the vertex numbering alone.
    for (uint32_t f = 0; f < plain.out.mFaceCount; ++f) {
        const uint32_t* t = plain.out.mIndexData + 3 * f;
        const uint32_t* r = reversed.out.mIndexData + 3 * f;
        const uint32_t* p = polygons.out.mIndexData + 4 * f;
        const uint32_t* rp = reversedPolygons.out.mIndexData + 4 * f;
        EXPECT_EQ(r[0], t[2]);
        EXPECT_EQ(r[1], t[1]);
        EXPECT_EQ(r[2], t[0]);
        EXPECT_EQ(p[0], 3u);
        EXPECT_EQ(p[1], t[0]);
        EXPECT_EQ(p[2], t[1]);
        EXPECT_EQ(p[3], t[2]);
        EXPECT_EQ(rp[0], 3u);
        EXPECT_EQ(rp[1], t[2]);
        EXPECT_EQ(rp[3], t[0]);
    }
    EXPECT_EQ(CheckOutput(reversed.out, true), "");
    EXPECT_EQ(CheckOutput(polygons.out, false), "");
}

TEST(BuildHull, UnusualStridesAndMergeEpsilonsAreLegal) {
    // Stride 0 reads the first point again and again: a single point.
    const Cloud cube = CubeCorners(-1, 1);
    HullRequest zeroStride = Request(cube);
    zeroStride.mPointStride = 0;
    Hull single;
    Build(zeroStride, single);
    const double p = 0.009999999776482582;
    ExpectBox(single, {-1 - p, -1 - p, -1 - p}, {-1 + p, -1 + p, -1 + p});

    // A stride of 8 reads overlapping triples from a flat array of doubles.
    std::vector<double> flat = {0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1};
    HullRequest narrow;
    narrow.mFlags = HULL_TRIANGLES;
    narrow.mPoints = flat.data();
    // The last triple starts two doubles before the end: 14 doubles give 12 points, and point 11
    // reads elements 11 to 13.
    narrow.mPointCount = static_cast<uint32_t>(flat.size() - 2);
    narrow.mPointStride = 8;
    Hull overlapping;
    Build(narrow, overlapping);
    EXPECT_EQ(overlapping.code, HULL_OK);

    // No distance is below 0, -1 or NaN, so nothing merges and the cube survives. With infinity
    // one corner remains, and its box is twice as wide as the single point's above because the
    // cloud's extent here is 2.
    for (double eps : {0.0, -1.0, kNaN, kInf}) {
        SCOPED_TRACE(eps);
        HullRequest r = Request(cube);
        r.mMergeEpsilon = eps;
        Hull h;
        Build(r, h);
        if (eps == kInf) {
            // Everything merges into the first corner.
            ExpectBox(h, {-1 - 2 * p, -1 - 2 * p, -1 - 2 * p}, {-1 + 2 * p, -1 + 2 * p, -1 + 2 * p});
        } else {
            ExpectBox(h, {-1, -1, -1}, {1, 1, 1});
        }
    }
}

// The C++ layer (hullsmith/hullsmith.hpp): the very output of BuildHull for
// every way of handing it points, failures as nothing, and blocks freed once
// (the sanitized build catches a leak or a double free).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "hullsmith/hullsmith.hpp"

namespace hullsmith {
namespace {

struct PlainPoint {
    double x, y, z;
};
struct TaggedPoint {  // doubles read where they lie, at a stride of 40 bytes
    int tag;
    double x, y, z;
    float weight;
};
struct FloatPoint {  // copied to doubles first
    float x, y, z;
};
struct ShuffledPoint {  // doubles, but not x, y, z in order: copied
    double z, y, x;
};

// Read where they lie, or copied.
static_assert(detail::IsXyzOfDoubles<PlainPoint>() && detail::IsXyzOfDoubles<TaggedPoint>(), "");
static_assert(!detail::IsXyzOfDoubles<FloatPoint>() && !detail::IsXyzOfDoubles<ShuffledPoint>(), "");

std::vector<PlainPoint> Cloud(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);  // floats, so every form holds the same values
    std::vector<PlainPoint> points;
    for (int i = 0; i < n; ++i) points.push_back({u(rng), u(rng), u(rng)});
    return points;
}

// BuildHull's own output for the points as plain xyz.
std::vector<unsigned char> Bytes(const Hull& hull) {
    std::vector<unsigned char> bytes(sizeof(double) * 3 * hull.VertexCount() + sizeof(uint32_t) * hull.IndexCount());
    if (hull.VertexCount() > 0) std::memcpy(bytes.data(), hull.Vertices(), sizeof(double) * 3 * hull.VertexCount());
    if (hull.IndexCount() > 0) {
        std::memcpy(bytes.data() + sizeof(double) * 3 * hull.VertexCount(), hull.Indices(),
                    sizeof(uint32_t) * hull.IndexCount());
    }
    return bytes;
}

std::vector<unsigned char> Direct(const std::vector<PlainPoint>& points, const HullOptions& options) {
    HullRequest request;
    request.mFlags = options.flags;
    request.mPointCount = static_cast<uint32_t>(points.size());
    request.mPoints = &points[0].x;
    request.mMergeEpsilon = options.mergeEpsilon;
    request.mSkinWidth = options.skinWidth;
    request.mMaxVertices = options.maxVertices;
    HullOutput output;
    EXPECT_EQ(HULL_OK, HullBuilder().BuildHull(request, output));
    Hull owned(output);
    EXPECT_EQ(output.mVertexData, nullptr);  // taken over
    return Bytes(owned);
}

TEST(CppLayer, EveryPointFormGivesBuildHullsBytes) {
    const std::vector<PlainPoint> plain = Cloud(500, 7);
    std::vector<TaggedPoint> tagged;
    std::vector<FloatPoint> floats;
    std::vector<ShuffledPoint> shuffled;
    for (const PlainPoint& p : plain) {
        tagged.push_back({1, p.x, p.y, p.z, 2.0f});
        floats.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        shuffled.push_back({p.z, p.y, p.x});
    }
    HullOptions skin;
    skin.flags = HULL_SKIN_WIDTH | HULL_REVERSE_ORDER;
    skin.skinWidth = 0.05;
    skin.maxVertices = 32;
    for (const HullOptions& options : {HullOptions(), skin}) {
        const std::vector<unsigned char> expected = Direct(plain, options);
        const std::optional<Hull> hulls[] = {
            MakeHull(plain, options),
            MakeHull(plain.data(), plain.size(), options),
            MakeHull(PointSpan{&plain[0].x, plain.size()}, options),
            MakeHull(tagged, options),
            MakeHull(floats, options),
            MakeHull(shuffled, options),
        };
        for (size_t k = 0; k < std::size(hulls); ++k) {
            ASSERT_TRUE(hulls[k].has_value()) << "form " << k;
            EXPECT_EQ(Bytes(*hulls[k]), expected) << "form " << k << ", flags " << options.flags;
            EXPECT_EQ(hulls[k]->Polygons(), (options.flags & HULL_TRIANGLES) == 0);
        }
    }
}

TEST(CppLayer, FailuresGiveNothing) {
    const std::vector<PlainPoint> none;
    EXPECT_FALSE(MakeHull(none).has_value());
    const std::array<PlainPoint, 2> nan = {{{0, 0, 0}, {std::nan(""), 1, 1}}};
    EXPECT_FALSE(MakeHull(nan).has_value());
    EXPECT_FALSE(MakeHull(PointSpan{nullptr, 5}).has_value());
}

TEST(CppLayer, OwnershipMovesAndReleases) {
    std::optional<Hull> made = MakeHull(Cloud(100, 3));
    ASSERT_TRUE(made.has_value());
    const Vector3 first = made->Vertex(0);
    EXPECT_EQ(first.x, made->Vertices()[0]);
    Hull moved = std::move(*made);
    EXPECT_EQ(made->Vertices(), nullptr);
    Hull assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Vertex(0).z, first.z);
    assigned = MakeHull(Cloud(50, 4)).value();  // frees the blocks held before
    const HullOutput out = assigned.Release();
    EXPECT_EQ(assigned.Vertices(), nullptr);
    EXPECT_GT(out.mVertexCount, 3u);
    std::free(out.mVertexData);
    std::free(out.mIndexData);
}

}  // namespace
}  // namespace hullsmith

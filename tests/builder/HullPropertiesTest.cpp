// BuildHull on random clouds of several kinds, for every flag combination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "base/Vector3.h"
#include "support/OutputChecks.h"

using namespace hullsmith;
using hullsmith::testing_support::CheckOutput;

namespace {

// The test adds the enumerator's number to the random seed, so reordering the kinds changes which
// clouds are drawn.
enum class Kind { Cube, Ball, Sphere, Gaussian, Slab, Lattice, Duplicates };

// Draws points until n are kept. It counts kept points, not draws, because Ball rejects some. Each
// round first draws three uniform numbers, even for kinds that then replace them, and one
// generator feeds both distributions, so an extra draw anywhere changes every later point.
std::vector<Vector3> MakeCloud(Kind kind, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<Vector3> cloud;
    while (static_cast<int>(cloud.size()) < n) {
        Vector3 p = {u(rng), u(rng), u(rng)};
        switch (kind) {
            case Kind::Cube: break;
            case Kind::Ball:
                // This continue belongs to the while loop, not the switch: the point is dropped
                // and a new one drawn.
                if (Dot(p, p) > 1.0) continue;
                break;
            case Kind::Sphere: {
                const Vector3 q = {g(rng), g(rng), g(rng)};
                // A Gaussian triple has no preferred direction, so scaling it to length 1 spreads
                // the points evenly over the sphere.
                p = q * (1.0 / Length(q));
                break;
            }
            case Kind::Gaussian: p = {g(rng) * 3.0, g(rng), g(rng) * 0.5}; break;
            case Kind::Slab: p.z *= 0.01; break;
            // Coordinates become whole numbers from -3 to 3 (0.4 gives 1.2, then 1), at most 343
            // places, so exact ties and coplanar points are common.
            case Kind::Lattice: p = {std::round(p.x * 3), std::round(p.y * 3), std::round(p.z * 3)}; break;
            case Kind::Duplicates:
                // About half the points repeat an earlier one bit for bit. The empty check comes
                // first because a remainder by zero is undefined.
                if (!cloud.empty() && rng() % 2 == 0) p = cloud[rng() % cloud.size()];
                break;
        }
        cloud.push_back(p);
    }
    return cloud;
}

// Owns the buffers of one successful build. BuildFor must set the code before the destructor reads
// it, and the struct goes by reference since a copy would free the buffers twice.
struct Output {
    HullResultCode code;
    HullOutput out;
    ~Output() {
        if (code == HULL_OK) {
            std::free(out.mVertexData);
            std::free(out.mIndexData);
        }
    }
};

// The cloud must not be empty, and its Vector3s are read as packed triples of doubles, 24 bytes
// apart. The merge epsilon stays at the request's default.
void BuildFor(const std::vector<Vector3>& cloud, uint32_t flags, double skin, int limit, Output& o) {
    HullRequest r;
    r.mFlags = flags;
    r.mPointCount = static_cast<uint32_t>(cloud.size());
    r.mPoints = &cloud[0].x;
    r.mPointStride = 24;
    r.mSkinWidth = skin;
    r.mMaxVertices = limit;
    o.code = HullBuilder().BuildHull(r, o.out);
}

// The cleaned points in caller units, as the plain hull sees them.
std::set<std::tuple<double, double, double>> CleanedPoints(const std::vector<Vector3>& cloud) {
    std::vector<Vector3> out(cloud.size() > 8 ? cloud.size() : 8);
    uint32_t n = 0;
    Vector3 scale;
    HullBuilder().CleanPoints(static_cast<uint32_t>(cloud.size()), &cloud[0].x, 24, n, out.data(),
                              0.0010000000474974513, &scale);
    std::set<std::tuple<double, double, double>> set;
    // CleanPoints leaves its points in scaled units, undone here axis by axis. The test looks
    // vertices up by exact value, so these products must round just as the builder's do.
    for (uint32_t i = 0; i < n; ++i) set.insert({out[i].x * scale.x, out[i].y * scale.y, out[i].z * scale.z});
    return set;
}

}  // namespace

TEST(HullProperties, EveryKindEveryFlagCombination) {
    const Kind kinds[] = {Kind::Cube, Kind::Ball, Kind::Sphere, Kind::Gaussian,
                          Kind::Slab, Kind::Lattice, Kind::Duplicates};
    for (Kind kind : kinds) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            // Clouds of 100, 140 and 180 points. Adding the kind gives each pair its own seed:
            // seed 2 with Slab gives 15838 + 4 = 15842.
            const auto cloud = MakeCloud(kind, 60 + 40 * static_cast<int>(seed), seed * 7919u + static_cast<uint32_t>(kind));
            const auto cleaned = CleanedPoints(cloud);
            for (uint32_t flags = 0; flags < 8; ++flags) {
                for (int limit : {0, 12}) {
                    // Seed 2 shrinks the hull, seeds 1 and 3 inflate it; without the flag the skin
                    // is 0.
                    const double skin = (flags & HULL_SKIN_WIDTH) ? (seed == 2 ? -0.05 : 0.05) : 0.0;
                    SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << " seed " << seed << " flags "
                                                      << flags << " limit " << limit);
                    Output o;
                    BuildFor(cloud, flags, skin, limit, o);
                    ASSERT_EQ(o.code, HULL_OK);
                    const bool carved = skin > 0.0;
                    EXPECT_EQ(CheckOutput(o.out, (flags & HULL_REVERSE_ORDER) != 0, carved ? 2e-3 : 1e-4), "");
                    EXPECT_EQ(o.out.mPolygons, (flags & HULL_TRIANGLES) == 0);
                    // The limit is checked only on hulls that were not carved, and a limit of 0
                    // sets no bound to check.
                    if (!carved && limit > 0) {
                        EXPECT_LE(o.out.mVertexCount, static_cast<uint32_t>(limit));
                    }
                    if (skin == 0.0) {  // the plain path only picks cleaned points
                        for (uint32_t i = 0; i < o.out.mVertexCount; ++i) {
                            const double* v = o.out.mVertexData + 3 * i;
                            EXPECT_TRUE(cleaned.count({v[0], v[1], v[2]})) << "vertex " << i << " is no input point";
                        }
                    }
                    // The same input gives bit-identical output.
                    Output again;
                    BuildFor(cloud, flags, skin, limit, again);
                    ASSERT_EQ(again.code, HULL_OK);
                    // The counts must match first, since they size the byte comparisons below.
                    ASSERT_EQ(again.out.mVertexCount, o.out.mVertexCount);
                    ASSERT_EQ(again.out.mIndexCount, o.out.mIndexCount);
                    EXPECT_EQ(std::memcmp(again.out.mVertexData, o.out.mVertexData, 24 * o.out.mVertexCount), 0);
                    EXPECT_EQ(std::memcmp(again.out.mIndexData, o.out.mIndexData, 4 * o.out.mIndexCount), 0);
                }
            }
        }
    }
}

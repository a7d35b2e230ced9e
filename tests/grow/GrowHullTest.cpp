/*
 * Grows hulls from small generated clouds and checks the meshes that result. Builders make each
 * cloud from fixed shapes or a seeded generator, Grow runs GrowHull on it, and the mesh is then
 * read back from the global WorkingTriangles table through LiveTriangles and MeshVertices.
 * ExpectSoundHull holds the checks shared by the tests that expect a mesh, while the tests add
 * exact counts where the shape dictates them. Since the table is shared state, a test that grows
 * several meshes must empty it between growths, and must copy out whatever it wants to compare
 * later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"
#include "base/Vector3.h"
#include "grow/WorkingTableFixture.h"

using namespace hullsmith;
using namespace hullsmith::testing_support;

namespace {

using Cloud = std::vector<Vector3>;

// A small portable generator, so that every build sees the same clouds.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t Next() {
        // This is the SplitMix64 step: the state advances by a fixed odd constant and the output
        // is a scrambled copy of it. The arithmetic is unsigned, so overflow wraps in the same way
        // on every platform.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The shift keeps the top 53 bits, which a double holds exactly, and the factor 2^-53 brings
    // them into [0, 1). With only the top bit of Next() set the fraction is 0.5, so Uniform(-1, 1)
    // gives 0.
    double Uniform(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) * 0x1.0p-53; }
    template <typename T>
    void Shuffle(std::vector<T>& v) {
        // A Fisher-Yates shuffle from the back: slot i - 1 swaps with one of the slots 0 to i - 1.
        // It is written out because std::shuffle may order the elements differently from one
        // standard library to another. Empty and one-element vectors draw nothing.
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Next() % i]);
    }

private:
    uint64_t state_;
};

Cloud CubeCorners() {
    Cloud corners;
    // Bits 0, 1 and 2 of the index are x, y and z, so corner 5 (binary 101) is (1, 0, 1).
    for (int i = 0; i < 8; ++i) corners.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
    return corners;
}

// None of these seven is a corner of the unit cube's hull: the first is its centre, the others lie
// in the middle of a face.
Cloud CubeFaceAndCentrePoints() {
    return {{0.5, 0.5, 0.5}, {0, 0.5, 0.5}, {1, 0.5, 0.5}, {0.5, 0, 0.5},
            {0.5, 1, 0.5},   {0.5, 0.5, 0}, {0.5, 0.5, 1}};
}

Cloud RandomInCube(uint64_t seed, int n) {
    Random r(seed);
    Cloud cloud;
    // The braces matter for repeatability: a braced list evaluates its items from left to right,
    // whereas function arguments may be evaluated in any order, which would hand the draws to
    // different coordinates.
    for (int i = 0; i < n; ++i) cloud.push_back({r.Uniform(-1, 1), r.Uniform(-1, 1), r.Uniform(-1, 1)});
    return cloud;
}

Cloud OnSphere(uint64_t seed, int n, double radius = 1, Vector3 centre = {0, 0, 0}) {
    Random r(seed);
    Cloud cloud;
    // The loop counts accepted points, so the number of draws varies with the seed but not from
    // run to run.
    while (int(cloud.size()) < n) {
        const Vector3 v = {r.Uniform(-1, 1), r.Uniform(-1, 1), r.Uniform(-1, 1)};
        const double len = Length(v);
        // Dropping vectors longer than 1 keeps the directions even, without the crowding towards
        // the cube's corners. Dropping very short ones keeps the division by len well away from
        // zero.
        if (len < 0.1 || len > 1) continue;
        cloud.push_back(centre + v * (radius / len));
    }
    return cloud;
}

// Gives 2 * sides points: side k has its bottom corner at index 2k and its top corner at 2k + 1.
Cloud Prism(int sides) {
    Cloud cloud;
    for (int k = 0; k < sides; ++k) {
        const double a = 2 * 3.14159265358979323846 * k / sides;
        cloud.push_back({std::cos(a), std::sin(a), -1});
        cloud.push_back({std::cos(a), std::sin(a), 1});
    }
    return cloud;
}

// The cube corners, face centres and centre, shuffled, scaled and moved.
Cloud CubeWithExtras(uint64_t seed) {
    Random r(seed);
    Cloud cloud = CubeCorners();
    for (const Vector3& p : CubeFaceAndCentrePoints()) cloud.push_back(p);
    // One generator serves the shuffle, the scale and the offset in this order; moving a draw
    // changes the cloud that belongs to each seed.
    r.Shuffle(cloud);
    const double scale = r.Uniform(0.5, 20);
    const Vector3 offset = {r.Uniform(-50, 50), r.Uniform(-50, 50), r.Uniform(-50, 50)};
    for (Vector3& p : cloud) p = p * scale + offset;
    return cloud;
}

// Every point of the base cloud three times, shuffled.
Cloud Tripled(const Cloud& base, uint64_t seed) {
    Cloud cloud;
    for (int copy = 0; copy < 3; ++copy) cloud.insert(cloud.end(), base.begin(), base.end());
    Random(seed).Shuffle(cloud);
    return cloud;
}

// The growth's own tolerance: 0.001 (in single precision) of the bounding box diagonal.
double GrowthTolerance(const Cloud& cloud) {
    // The box starts from the first point, so the cloud must not be empty. For the unit cube the
    // diagonal is about 1.732 and the tolerance about 0.00173.
    Vector3 lo = cloud[0], hi = cloud[0];
    for (const Vector3& p : cloud) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return 0.0010000000474974513 * Length(hi - lo);
}

std::vector<std::array<int32_t, 3>> TriangleList() {
    std::vector<std::array<int32_t, 3>> list;
    // Corner indices are copied by value, so the list stays usable after the triangles are
    // destroyed. The order of triangles and the corner each one starts from are kept, which makes
    // comparing two lists stricter than comparing shapes.
    for (const HullTriangle* t : LiveTriangles()) list.push_back({t->vertex[0], t->vertex[1], t->vertex[2]});
    return list;
}

Vector3 MeanOfMeshVertices(const Cloud& cloud) {
    Vector3 sum = {0, 0, 0};
    // The set counts a vertex once however many triangles meet there. It must not be empty, since
    // its size is the divisor below.
    const std::set<int32_t> used = MeshVertices();
    for (int32_t v : used) sum = sum + cloud[v];
    return sum * (1.0 / double(used.size()));
}

int Grow(const Cloud& cloud, int vertexLimit) {
    // Collinear clouds reach the zero-vector console line; keep it out of the log.
    testing::internal::CaptureStdout();
    const int result = GrowHull(cloud.data(), int(cloud.size()), vertexLimit);
    // Ends the capture and drops the text. It has to run after every growth, because googletest
    // allows only one stdout capture at a time.
    testing::internal::GetCapturedStdout();
    return result;
}

// The checks every grown mesh must pass; pointTolerance < 0 skips the
// test that every input point lies on or under every face.
void ExpectSoundHull(const Cloud& cloud, int vertexLimit, double pointTolerance) {
    EXPECT_TRUE(IsClosedAndWired());
    EXPECT_EQ(-1, gNoNeighbourSlot) << "a write went to an edge a triangle does not have";
    const std::set<int32_t> used = MeshVertices();
    // A failed ASSERT here leaves only this helper, not the calling test. It has to come before
    // the uses of begin, rbegin and the mean below, which need at least one vertex.
    ASSERT_FALSE(used.empty());
    // The set is sorted, so checking its first and last entries bounds all the indices.
    EXPECT_GE(*used.begin(), 0);
    EXPECT_LT(*used.rbegin(), int32_t(cloud.size()));
    if (vertexLimit != 0) {
        // The start tetrahedron already has four vertices, so limits below 4, negative ones
        // included, still allow four. A limit of 0 means no limit and is not checked.
        EXPECT_LE(int(used.size()), std::max(4, vertexLimit));
    }

    // Outward winding: the mesh's own centre is under every face.
    EXPECT_LT(GreatestRise(cloud.data(), MeanOfMeshVertices(cloud)), 0.0);
    if (pointTolerance >= 0) {
        for (size_t i = 0; i < cloud.size(); ++i)
            EXPECT_LE(GreatestRise(cloud.data(), cloud[i]), pointTolerance) << "point " << i;
    }
}

}  // namespace

using GrowHullTest = WorkingTableTest;

TEST_F(GrowHullTest, ThreeOrFewerPointsFail) {
    // All four points together span a volume, so only the count passed in can make these calls
    // fail.
    const Cloud cloud = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int count = 0; count <= 3; ++count) {
        SCOPED_TRACE(count);
        EXPECT_EQ(0, GrowHull(cloud.data(), count, 0));
        EXPECT_EQ(nullptr, WorkingTriangles.items);
        EXPECT_EQ(0, WorkingTriangles.count);
    }
}

struct DegenerateCase {
    const char* name;
    Cloud cloud;
};

TEST_F(GrowHullTest, DegenerateCloudsFailWithTheTableUntouched) {
    Cloud grid, tiltedPlane, octagon, line, lineWithRepeats;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            grid.push_back({double(i), double(j), 0});
            tiltedPlane.push_back({double(i), double(j), 0.5 * i - 2.0 * j + 3});  // exactly coplanar
        }
    // The constant x = 2 keeps the octagon exactly coplanar whatever the rounding of cos and sin.
    for (int k = 0; k < 8; ++k) octagon.push_back({2, std::cos(k * 0.7853981633974483), std::sin(k * 0.7853981633974483)});
    for (int i = 0; i < 12; ++i) line.push_back({1.0 + i, 2.0 * i, -0.5 * i});
    // Only three distinct points, z = 0, 1 and 2, each four times.
    for (int i = 0; i < 12; ++i) lineWithRepeats.push_back({0, 0, double(i % 3)});
    // Exactly coplanar, but on a plane whose unit normal does not round exactly.
    Cloud randomPlane, rotatedPlane;
    Random r(17);
    for (int i = 0; i < 40; ++i) {
        // Rounding to multiples of 1/1024 makes the sum a + b below exact, so the points really
        // satisfy z = x + y.
        const double a = std::round(r.Uniform(-1024, 1024)) / 1024, b = std::round(r.Uniform(-1024, 1024)) / 1024;
        randomPlane.push_back({a, b, a + b});
        // A plane through the z axis, coplanar up to the rounding of the rotation.
        rotatedPlane.push_back({a * std::cos(0.3), a * std::sin(0.3), b});
    }
    const DegenerateCase cases[] = {
        {"five identical points", Cloud(5, Vector3{1.5, -2, 3})},
        {"square", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {"square with its middle", {{0.5, 0.5, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}},
        {"two points repeated", {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
        {"triangle repeated", Tripled({{0, 0, 0}, {4, 0, 1}, {0, 3, 2}}, 7)},
        {"collinear", line},
        {"collinear with repeats", lineWithRepeats},
        {"coplanar grid", grid},
        {"coplanar tilted grid", tiltedPlane},
        {"coplanar octagon", octagon},
        {"coplanar random", randomPlane},
        {"coplanar by rounding", rotatedPlane},
    };
    for (const DegenerateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, Grow(c.cloud, 0));
        EXPECT_EQ(nullptr, WorkingTriangles.items);
        EXPECT_EQ(0, WorkingTriangles.count);
        EXPECT_EQ(0, WorkingTriangles.capacity);
    }
}

// The first three start points lie in the face y = 0 with the whole cloud on
// the side y > 0, so the fourth comes from the second probe and the start
// must be reoriented.
Cloud OneSidedCloud(uint64_t seed) {
    Cloud cloud = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}};
    Random r(seed);
    for (int i = 0; i < 20; ++i) cloud.push_back({r.Uniform(0, 0.8), r.Uniform(0.1, 0.5), r.Uniform(-0.2, 0.2)});
    return cloud;
}

TEST_F(GrowHullTest, StartTetrahedronIsOrientedAndDistinct) {
    const Cloud clouds[] = {CubeCorners(), OnSphere(3, 50), RandomInCube(4, 30), Prism(40), OneSidedCloud(1)};
    for (const Cloud& cloud : clouds) {
        std::vector<int32_t> allow(cloud.size(), 1);
        const Tetrahedron t = StartTetrahedron(cloud.data(), int(cloud.size()), allow.data());
        const std::set<int> distinct(t.p, t.p + 4);
        ASSERT_EQ(4u, distinct.size());
        EXPECT_TRUE(HasVolume(cloud.data(), t.p[0], t.p[1], t.p[2], t.p[3]));
        const Vector3& p0 = cloud[t.p[0]];
        // The triple product puts the fourth point on the side the first three wind around: for
        // the origin, (1, 0, 0), (0, 1, 0) and (0, 0, 1) it is 1. A swap of two start points would
        // flip its sign.
        EXPECT_GE(Dot(cloud[t.p[3]] - p0, Cross(cloud[t.p[1]] - p0, cloud[t.p[2]] - p0)), 0.0);
        for (int p : t.p) EXPECT_EQ(3, allow[p]) << "start points are confirmed extremes";
    }
}

TEST_F(GrowHullTest, CubeCornersInAnyOrder) {
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
    const Cloud corners = CubeCorners();
    int permutation = 0;
    do {
        // In a do-while loop, continue jumps to the condition, so next_permutation still advances.
        // Orders 0, 97, 194 and so on are grown, and the trace shows that number plus one.
        if (permutation++ % 97 != 0) continue;  // a spread of 416 of the 40320 orders
        Cloud cloud;
        for (int i : order) cloud.push_back(corners[i]);
        SCOPED_TRACE(testing::Message() << "order " << permutation);
        ASSERT_EQ(1, Grow(cloud, 0));
        // A closed triangle mesh shaped like a sphere with V vertices has 2V - 4 triangles, so 8
        // corners give 12.
        EXPECT_EQ(12u, LiveTriangles().size());
        EXPECT_EQ((std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}), MeshVertices());
        ExpectSoundHull(cloud, 0, 1e-12);
        EmptyWorkingTriangles();
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(GrowHullTest, FaceAndCentrePointsNeverBecomeVertices) {
    const Cloud corners = CubeCorners();
    const Cloud extras = CubeFaceAndCentrePoints();
    Cloud after = corners, before = extras;
    after.insert(after.end(), extras.begin(), extras.end());
    // The seven extra points take indices 0 to 6 here, which moves the corners to 7 to 14.
    before.insert(before.end(), corners.begin(), corners.end());
    struct Case {
        const char* name;
        Cloud cloud;
        std::set<int32_t> corners;
    } cases[] = {
        {"corners first", after, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"corners last", before, {7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, Grow(c.cloud, 0));
        EXPECT_EQ(12u, LiveTriangles().size());
        EXPECT_EQ(c.corners, MeshVertices());
        ExpectSoundHull(c.cloud, 0, 1e-12);
        EmptyWorkingTriangles();
    }
}

TEST_F(GrowHullTest, LimitsUpToFourKeepTheStartTetrahedron) {
    const Cloud cloud = OnSphere(11, 200);
    for (int limit : {1, 2, 3, 4, -1, -1000}) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(1, Grow(cloud, limit));
        // count includes the slots of destroyed triangles, so 4 shows that nothing was added and
        // removed again on the way.
        EXPECT_EQ(4, WorkingTriangles.count);
        EXPECT_EQ(4u, LiveTriangles().size()) << "exactly the four start triangles";
        EXPECT_EQ(4u, MeshVertices().size());
        ExpectSoundHull(cloud, limit, -1);
        EmptyWorkingTriangles();
    }
}

TEST_F(GrowHullTest, EachStepAboveTheStartAddsOneVertex) {
    const Cloud cloud = OnSphere(12, 200);
    for (int limit = 5; limit <= 12; ++limit) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(1, Grow(cloud, limit));
        // The count must equal the limit, not just stay under it: the 200 sphere points offer
        // plenty of further corners, so the limit is what stops the growth.
        EXPECT_EQ(size_t(limit), MeshVertices().size());
        ExpectSoundHull(cloud, limit, -1);
        EmptyWorkingTriangles();
    }
}

TEST_F(GrowHullTest, PrismWithTenVertices) {
    const Cloud cloud = Prism(40);
    ASSERT_EQ(1, Grow(cloud, 10));
    EXPECT_EQ(10u, MeshVertices().size());
    ExpectSoundHull(cloud, 10, -1);
    // The limited hull is inside the full one: every vertex is a prism corner
    // and the axis of the prism passes through it.
    EXPECT_LT(GreatestRise(cloud.data(), {0, 0, 0.5}), 0.0);
    EXPECT_LT(GreatestRise(cloud.data(), {0, 0, -0.5}), 0.0);
}

struct CloudCase {
    std::string name;
    Cloud cloud;
    int vertexLimit;
    double pointTolerance;  // in units of the growth tolerance; < 0: not checked
};

TEST_F(GrowHullTest, GrownMeshesAreClosedWiredAndOutward) {
    std::vector<CloudCase> cases;
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        const std::string s = std::to_string(seed);
        // Sphere and corner clouds: every point is within the growth tolerance.
        cases.push_back({"cube with extras " + s, CubeWithExtras(seed), 0, 1.0});
        cases.push_back({"sphere " + s, OnSphere(seed, 60 * int(seed), 3, {10, -5, 2}), 0, 1.0});
        // Inside a cube a point rejected by the cone test stays outside, by a
        // few growth tolerances at most.
        cases.push_back({"cube " + s, RandomInCube(seed, 50 * int(seed)), 0, 6.0});
        cases.push_back({"tripled cube " + s, Tripled(RandomInCube(seed + 10, 40), seed), 0, 6.0});
        cases.push_back({"tripled corners " + s, Tripled(CubeCorners(), seed), 0, 1.0});
        // The limits run through 7, 10, 13 and 16 here, and through 8, 12, 16 and 20 for the
        // prism.
        cases.push_back({"sphere limit " + s, OnSphere(seed + 20, 150), 4 + 3 * int(seed), -1});
        cases.push_back({"prism limit " + s, Prism(40), 4 + 4 * int(seed), -1});
        cases.push_back({"tripled sphere limit " + s, Tripled(OnSphere(seed + 30, 50), seed), 8, -1});
    }
    cases.push_back({"one-sided", OneSidedCloud(2), 0, 6.0});
    cases.push_back({"thin slab", [] {
                         Cloud c = RandomInCube(40, 100);
                         // The slab is at most 0.002 thick while its diagonal of about 2.83 gives
                         // a tolerance near 0.0028, so the tolerance exceeds the thickness; the
                         // point test is left out for this cloud.
                         for (Vector3& p : c) p.z *= 1e-3;
                         return c;
                     }(),
                     0, -1});

    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, Grow(c.cloud, c.vertexLimit));
        // A negative value is a flag and must not be scaled. Otherwise the factor is multiplied by
        // this cloud's own tolerance, so the same 6.0 fits clouds of any size.
        const double tolerance = c.pointTolerance < 0 ? -1 : c.pointTolerance * GrowthTolerance(c.cloud);
        ExpectSoundHull(c.cloud, c.vertexLimit, tolerance);
        const auto first = TriangleList();
        EmptyWorkingTriangles();

        ASSERT_EQ(1, Grow(c.cloud, c.vertexLimit));
        EXPECT_EQ(first, TriangleList()) << "the same cloud grows the same mesh";
        EmptyWorkingTriangles();
    }
}

TEST_F(GrowHullTest, DuplicatesOfTheCornersGiveOneVertexPerCorner) {
    const Cloud cloud = Tripled(CubeCorners(), 5);
    ASSERT_EQ(1, Grow(cloud, 0));
    EXPECT_EQ(12u, LiveTriangles().size());
    std::set<std::array<double, 3>> positions;
    for (int32_t v : MeshVertices()) positions.insert({cloud[v].x, cloud[v].y, cloud[v].z});
    // Each corner sits at three shuffled indices, so the test compares positions instead of
    // indices. Eight positions show that no corner is missing, and eight indices below show that
    // no corner is used through two of its copies.
    EXPECT_EQ(8u, positions.size());
    EXPECT_EQ(8u, MeshVertices().size());
}

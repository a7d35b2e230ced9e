// The exact hull against the brute-force reference, bit for bit, on small
// degenerate-heavy clouds; its invariance under exact moves of the input;
// its shapes for clouds without volume; and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "HullChecks.h"
#include "ReferenceHull.h"
#include "exact/ExactHull.h"

namespace hullsmith {
namespace {

using exact::ComputeExactHull;
using exact::ExactHull;
using exact::ExactStatus;
using exact::HullShape;
using exact_test::CheckPolytope;
using exact_test::FacesOf;
using exact_test::ReferenceHull;

using Cloud = std::vector<double>;

// The stride of 24 bytes is three doubles, so the cloud is packed x, y, z with no padding. A
// status other than kOk is recorded as a failure but does not stop the test, and the caller still
// gets h as the call left it.
ExactHull Hull(const Cloud& xyz) {
    ExactHull h;
    EXPECT_EQ(ComputeExactHull(xyz.data(), xyz.size() / 3, 24, h), ExactStatus::kOk);
    return h;
}

void Push(Cloud& c, double x, double y, double z) { c.insert(c.end(), {x, y, z}); }

// z runs fastest: point (i, j, k) has index (i * ny + j) * nz + k, so in a 2x2x2 lattice (1, 0, 1)
// is point 5. An extent of 1 gives a flat cloud.
Cloud Lattice(int nx, int ny, int nz) {
    Cloud c;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k) Push(c, i, j, k);
    return c;
}

// A Fisher-Yates shuffle that swaps whole triples, so that points change index but never mix
// coordinates. The generator is used directly, without a distribution, because the standard fixes
// its sequence: a seed gives the same order with every standard library.
Cloud Shuffled(Cloud c, uint64_t seed) {
    std::mt19937_64 rng(seed);
    for (size_t i = c.size() / 3; i > 1; --i) {
        const size_t j = rng() % i;
        std::swap_ranges(c.begin() + 3 * (i - 1), c.begin() + 3 * i, c.begin() + 3 * j);
    }
    return c;
}

// The standard leaves the distribution's algorithm open, so the same seed may give other
// coordinates with another library. Tests on these clouds therefore compare with a reference or
// check properties, not fixed numbers.
Cloud Random(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Cloud c;
    for (size_t i = 0; i < n; ++i) Push(c, u(rng), u(rng), u(rng));
    return c;
}

// A power-of-two scale is exact while the results stay in the normal range; other scales and
// offsets may round. Adding the default offset also turns -0.0 into +0.0.
Cloud Scaled(Cloud c, double s, double offset = 0.0) {
    for (double& x : c) x = x * s + offset;
    return c;
}

// The cube [0, 2]^3's corners and its +x face's centre moved by ulps along x.
Cloud CubeWithNudgedCentre(int ulps) {
    // The corners take indices 0 to 7 and the centre index 8. One ulp up from 2 is 2 + 2^-51,
    // which makes the centre a corner of the hull; one ulp down is 2 - 2^-52, which puts it
    // inside; 0 leaves it exactly on the face.
    Cloud c = Scaled(Lattice(2, 2, 2), 2.0);
    double x = 2.0;
    for (int i = 0; i < std::abs(ulps); ++i) x = std::nextafter(x, ulps > 0 ? 4.0 : 0.0);
    Push(c, x, 1.0, 1.0);
    return c;
}

// The cloud is built only when the test calls make, not when the table is initialised.
struct SmallCase {
    const char* name;
    std::function<Cloud()> make;
};

const SmallCase kSmallCases[] = {
    {"random", [] { return Random(24, 1); }},
    {"lattice 3x3x3", [] { return Shuffled(Lattice(3, 3, 3), 2); }},
    {"lattice 4x3x2", [] { return Lattice(4, 3, 2); }},
    {"lattice with duplicates",
     [] {
         // 12 lattice points become 24, two at each place. Corners are compared by index, so the
         // hull must also pick the same copy of a duplicate as the reference does.
         Cloud c = Lattice(3, 2, 2);
         const Cloud again = c;
         c.insert(c.begin(), again.begin(), again.end());
         return Shuffled(c, 3);
     }},
    {"cospherical",
     [] {
         Cloud c;  // every integer point at distance 3 from the origin
         for (int x = -3; x <= 3; ++x)
             for (int y = -3; y <= 3; ++y)
                 for (int z = -3; z <= 3; ++z)
                     if (x * x + y * y + z * z == 9) Push(c, x, y, z);
         // That is 30 points: 6 like (3, 0, 0) and 24 like (2, 2, 1).
         return c;
     }},
    {"random on cube faces",
     [] {
         Cloud c = Random(30, 4);
         // Point p = i / 3 is moved along axis p % 3, to +1 when p / 2 is odd and to -1 otherwise:
         // point 0 goes to x = -1, point 2 to z = 1, point 3 to x = 1. The pattern repeats after
         // 12 points, and 30 points put at least 4 on each of the six faces.
         for (size_t i = 0; i < c.size(); i += 3) c[i + (i / 3) % 3] = (i / 6) % 2 ? 1.0 : -1.0;
         return c;
     }},
    {"centre 1 ulp outside", [] { return CubeWithNudgedCentre(1); }},
    {"centre 1 ulp inside", [] { return CubeWithNudgedCentre(-1); }},
    {"centre on the face", [] { return CubeWithNudgedCentre(0); }},
    {"tetrahedron with edge and face points",
     [] {
         // The first four points are the corners. Of the others, (2, 0, 0), (2, 2, 0) and (0, 2,
         // 2) lie on edges, (1, 1, 0) and (1, 1, 2) on faces, and (1, 1, 1) inside, so none of
         // these six may become a corner.
         Cloud c = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 2, 0, 0, 1, 1, 0, 2, 2, 0, 1, 1, 1, 0, 2, 2, 1, 1, 2};
         return Shuffled(c, 5);
     }},
    {"tiny lattice", [] { return Scaled(Lattice(3, 3, 2), 0x1p-1040); }},
    {"huge lattice", [] { return Scaled(Lattice(3, 2, 3), 0x1p1000); }},
    {"far lattice", [] { return Scaled(Lattice(3, 3, 3), 1.0, 0x1p45); }},
    {"far random", [] { return Scaled(Random(20, 6), 1e-3, 1e6); }},
    {"flat tilted",
     [] {
         Cloud c;  // points of the plane x + 2y + 3z = 6
         for (int i = -2; i <= 2; ++i)
             for (int j = -2; j <= 2; ++j) Push(c, 6 - 2 * i - 3 * j, i, j);
         return Shuffled(c, 7);
     }},
    {"flat x = 1", [] { return Scaled(Shuffled(Lattice(1, 4, 3), 8), 1.0, 1.0); }},
    {"flat y = 0", [] { return Lattice(3, 1, 3); }},
    {"flat random in z = 5",
     [] {
         Cloud c = Random(25, 9);
         for (size_t i = 2; i < c.size(); i += 3) c[i] = 5;
         return c;
     }},
    {"collinear with duplicates", [] { return Shuffled({1, 2, 3, 3, 6, 9, 2, 4, 6, 1, 2, 3, 5, 10, 15, 3, 6, 9}, 10); }},
    {"one point many times", [] { return Cloud{1, 2, 3, 1, 2, 3, 1, 2, 3}; }},
    {"signed zeros", [] { return Cloud{0, 0, 0, -0.0, -0.0, -0.0, 1, 0, 0, 0, 1, 0, 0, 0, -1, 0, -0.0, 0}; }},
};

TEST(ExactHull, SameAsBruteForceBitForBit) {
    for (const SmallCase& c : kSmallCases) {
        const Cloud xyz = c.make();
        const ExactHull h = Hull(xyz);
        const auto want = ReferenceHull(xyz);
        EXPECT_EQ(h.shape, want.shape) << c.name;
        EXPECT_EQ(h.vertices, want.vertices) << c.name;
        // Faces are compared as ordered lists, so the order of the faces and the corner each one
        // starts from must match too.
        EXPECT_EQ(FacesOf(h), want.faces) << c.name;
        EXPECT_EQ(h.triangles, want.triangles) << c.name;
        // CheckPolytope reports any other shape as a fault, so flat, collinear and single-point
        // clouds rest on the comparison alone.
        if (h.shape == HullShape::kPolytope) {
            EXPECT_EQ(CheckPolytope(xyz, h), "") << c.name;
        }
    }
}

// Exactly representable moves (a power-of-two scale, an offset the
// coordinates take without rounding) and a reordering of the points give
// the same hull, the indices carried along.
TEST(ExactHull, InvariantUnderExactMovesAndReordering) {
    const Cloud clouds[] = {Scaled(Lattice(5, 4, 3), 0.25), Scaled(Random(300, 11), 1.0), Shuffled(Lattice(4, 4, 4), 12)};
    for (const Cloud& xyz : clouds) {
        const ExactHull base = Hull(xyz);
        // The moved hulls are only compared with this one, so it has to be sound itself before
        // their agreement means anything.
        ASSERT_EQ(CheckPolytope(xyz, base), "");
        for (const Cloud& moved : {Scaled(xyz, 0x1p-900), Scaled(xyz, 0x1p900), Scaled(xyz, 1.0, 0x1p20)}) {
            const ExactHull h = Hull(moved);
            EXPECT_EQ(h.vertices, base.vertices);
            EXPECT_EQ(h.faceVertices, base.faceVertices);
            EXPECT_EQ(h.triangles, base.triangles);
        }
        // Reversed order: index i becomes n - 1 - i.
        const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
        Cloud reversed;
        // The index is tested before it is decremented, so the unsigned loop visits n - 1 down to
        // 0 and then ends.
        for (uint32_t i = n; i-- > 0;) reversed.insert(reversed.end(), xyz.begin() + 3 * i, xyz.begin() + 3 * i + 3);
        const ExactHull r = Hull(reversed);
        std::vector<uint32_t> mapped;
        for (uint32_t v : r.vertices) mapped.push_back(n - 1 - v);
        // Mapping back turns an ascending list into a descending one, while base.vertices is
        // ascending. With the 60 points of the first cloud, index 0 maps to 59.
        std::sort(mapped.begin(), mapped.end());
        EXPECT_EQ(mapped, base.vertices);
        EXPECT_EQ(r.FaceCount(), base.FaceCount());
    }
}

// These clouds are checked for soundness alone, without the brute-force reference, with every
// point tested against every face.
TEST(ExactHull, DegenerateHeavyCloudsAreSound) {
    std::mt19937_64 rng(13);
    std::vector<std::pair<std::string, Cloud>> clouds;
    clouds.emplace_back("lattice 12^3", Shuffled(Lattice(12, 12, 12), 14));
    Cloud sphere;  // integer points on spheres of radius 5 and 7, plus inside
    for (int x = -7; x <= 7; ++x)
        for (int y = -7; y <= 7; ++y)
            for (int z = -7; z <= 7; ++z)
                if (x * x + y * y + z * z == 49 || x * x + y * y + z * z <= 25) Push(sphere, x, y, z);
    clouds.emplace_back("cospherical", Shuffled(sphere, 15));
    Cloud nudged = Random(2000, 16);
    for (size_t i = 0; i < nudged.size(); i += 3) {
        // Snap to the cube's faces, then 1 ulp off either way.
        const size_t k = i + (i / 3) % 3;
        nudged[k] = std::nextafter(nudged[k] < 0 ? -1.0 : 1.0, (rng() & 1) ? 0.0 : 2.0 * nudged[k]);
    }
    clouds.emplace_back("1 ulp off the faces", nudged);
    // A determinant of three differences near 1e-150 is about 1e-450, far below the smallest
    // double, so plain arithmetic would round it to zero.
    Cloud dups = Scaled(Random(500, 17), 1e-150);
    dups.insert(dups.end(), dups.begin(), dups.end());
    clouds.emplace_back("tiny with duplicates", Shuffled(dups, 18));
    // Here the same product is near 1e450, past the largest double, and the offset is a hundred
    // times the cloud's half-width.
    clouds.emplace_back("huge far", Scaled(Random(1000, 19), 1e150, 1e152));
    // Huge and subnormal coordinates in one cloud: no exact common scale.
    Cloud range = Scaled(Random(150, 21), 1e300);
    // Subnormals are about 4.9e-324 apart, so these coordinates are rounded to at most some 8100
    // steps either side of zero. Next to 1e300 they are a tight but distinct cluster at the
    // origin.
    const Cloud subnormal = Scaled(Random(50, 22), 4e-320);
    range.insert(range.end(), subnormal.begin(), subnormal.end());
    clouds.emplace_back("whole range", range);
    for (const auto& c : clouds) {
        const ExactHull h = Hull(c.second);
        EXPECT_EQ(CheckPolytope(c.second, h), "") << c.first;
    }
}

TEST(ExactHull, ShapesWithoutVolume) {
    // Flat: one face, wound counter-clockwise seen from +z (else +y, else +x).
    struct Flat {
        Cloud xyz;
        int axis;  // the normal's axis
    };
    // The last triangle lies in x + y + z = 0, whose normal has a part along every axis; z comes
    // first, so its sign decides the winding.
    const Flat flats[] = {
        {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0}, 2},
        {{0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}, 1},
        {{3, 0, 0, 3, 1, 0, 3, 1, 1, 3, 0, 1, 3, 0.5, 0}, 0},
        {{0, 0, 0, 1, 0, -1, 0, 1, -1}, 2},
    };
    for (const Flat& f : flats) {
        const ExactHull h = Hull(f.xyz);
        ASSERT_EQ(h.shape, HullShape::kPolygon);
        ASSERT_EQ(h.FaceCount(), 1u);
        EXPECT_GT(h.planes[f.axis], 0.0);
        // A fan over k corners has k - 2 triangles: the unit square gives 2, or 6 indices, its
        // centre point being no corner.
        EXPECT_EQ(h.triangles.size(), 3 * (h.faceVertices.size() - 2));
        EXPECT_EQ(h.vertices.size(), h.faceVertices.size());
    }
    EXPECT_EQ(Hull({0, 0, 0, 1, 0, 0, 0.5, 0, 0}).vertices, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Hull({0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 0}).shape, HullShape::kSegment);
    // The ends are listed by ascending index, not by their place along the line.
    EXPECT_EQ(Hull({0.5, 0.5, 0.5, 1, 1, 1, 0, 0, 0}).vertices, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Hull({7, 7, 7}).shape, HullShape::kPoint);
}

TEST(ExactHull, FailsCleanly) {
    const double nan = std::nan(""), inf = INFINITY;
    for (double bad : {nan, inf, -inf}) {
        Cloud xyz = Random(10, 20);
        // Element 13 is the y of point 4, so the bad value sits in the middle of the cloud and not
        // in the first point.
        xyz[13] = bad;
        ExactHull h;
        EXPECT_EQ(ComputeExactHull(xyz.data(), 10, 24, h), ExactStatus::kNonFinite);
        EXPECT_TRUE(h.vertices.empty() && h.faceVertices.empty() && h.triangles.empty());
    }
    ExactHull h;
    // A null pointer with a count and a valid pointer with a count of zero give the same status.
    EXPECT_EQ(ComputeExactHull(nullptr, 3, 24, h), ExactStatus::kNoPoints);
    const double one[3] = {1, 2, 3};
    EXPECT_EQ(ComputeExactHull(one, 0, 24, h), ExactStatus::kNoPoints);
    // A stride past the three coordinates skips what lies between.
    const double strided[] = {0, 0, 0, nan, 1, 0, 0, nan, 0, 1, 0, nan, 0, 0, 1, nan};
    // The stride is in bytes, so 32 steps over four doubles. Reading a NaN between the points as a
    // coordinate would give kNonFinite instead of kOk.
    EXPECT_EQ(ComputeExactHull(strided, 4, 32, h), ExactStatus::kOk);
    EXPECT_EQ(h.vertices, (std::vector<uint32_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace hullsmith

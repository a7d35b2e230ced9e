/*
 * Checks the volume, area, centroid and inertia of solids, the greatest distance of points outside
 * a hull, and the count of distinct positions against answers worked out on their own. Meshes are
 * held in vectors and handed to the library as views that borrow that storage. Known shapes come
 * from closed formulas; the distance tests build hulls with the library and compare its search
 * with a plain loop over the triangles. Both windings are tried for solids and distances, and
 * scaled copies push the coordinates to where their powers leave the range of a double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "measures/HullMeasures.h"
#include "measures/MeasureGeometry.h"

using namespace hullsmith;
using measures::V3;

namespace {

struct Mesh {
    std::vector<double> vertices;
    std::vector<uint32_t> triangles;
    // The view points into the two vectors, so the mesh must outlive it and neither vector may
    // grow while it is in use.
    SurfaceView View() const {
        SurfaceView s;
        s.vertices = vertices.data();
        s.vertexCount = vertices.size() / 3;
        s.indices = triangles.data();
        s.faceCount = triangles.size() / 3;
        return s;
    }
    // Swapping the first and third index turns a triangle over: 0,2,1 becomes 1,2,0, whose normal
    // points the other way. A second call restores the order.
    void Reverse() {
        for (size_t f = 0; f < triangles.size(); f += 3) std::swap(triangles[f], triangles[f + 2]);
    }
};

// The box 0..size, rotated by the rows of r and moved by t: 12 triangles wound outward.
Mesh Box(V3 size, const double r[3][3], V3 t) {
    Mesh m;
    // The bits of i choose the corner: bit 0 is the far x, bit 1 the far y, bit 2 the far z, so
    // corner 5 is (size.x, 0, size.z) before the turn.
    for (int i = 0; i < 8; ++i) {
        const double p[3] = {i & 1 ? size.x : 0.0, i & 2 ? size.y : 0.0, i & 4 ? size.z : 0.0};
        for (int k = 0; k < 3; ++k) m.vertices.push_back(r[k][0] * p[0] + r[k][1] * p[1] + r[k][2] * p[2] + (&t.x)[k]);
    }
    // Two triangles a side, in the order z low, z high, y low, y high, x low, x high. For 0,2,1
    // the cross product of the edges points to negative z, out of the bottom. This stays outward
    // as long as r is a rotation and not a mirror.
    m.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

constexpr double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void ExpectMatrixNear(const double (&got)[3][3], const double (&want)[3][3], double tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], tolerance) << i << "," << j;
}

// The distance from p to the solid, by every triangle: 0 inside.
double ReferenceDistance(const Mesh& m, V3 p) {
    // A point is inside a convex solid when it lies above none of its face planes. This needs
    // outward winding, so it must not be called on a reversed mesh. A point exactly on a plane
    // does not clear the flag.
    bool inside = true;
    double nearest = INFINITY;
    for (size_t f = 0; f < m.triangles.size(); f += 3) {
        auto v = [&](uint32_t i) { return V3{m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]}; };
        const V3 a = v(m.triangles[f]), b = v(m.triangles[f + 1]), c = v(m.triangles[f + 2]);
        if (Dot(Cross(b - a, c - a), p - a) > 0) inside = false;
        // Squared distances are compared, and the root is taken once at the end.
        const V3 d = p - measures::ClosestPointOnTriangle(p, a, b, c);
        nearest = std::min(nearest, Dot(d, d));
    }
    return inside ? 0.0 : std::sqrt(nearest);
}

}  // namespace

TEST(MassProperties, OfShapesWithKnownAnswers) {
    // A box a x b x c: I = V/12 diag(b^2 + c^2, a^2 + c^2, a^2 + b^2).
    const V3 size = {2, 3, 5};
    const double v = 30;
    // For sides 2, 3, 5 the factor V/12 is 2.5 and the diagonal is 85, 72.5, 32.5, taken about the
    // centroid.
    const double boxInertia[3][3] = {{v / 12 * 34, 0, 0}, {0, v / 12 * 29, 0}, {0, 0, v / 12 * 13}};
    // The same box turned by 30 degrees about z then 45 about x, and moved far off.
    const double cz = std::cos(M_PI / 6), sz = std::sin(M_PI / 6), cx = std::cos(M_PI / 4), sx = std::sin(M_PI / 4);
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    double r[3][3] = {};
    // The product is rx times rz, so a point is turned about z first and about x second.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += rx[i][k] * rz[k][j];
    // R I R^T for the turned box.
    double turned[3][3] = {};
    // The box's own inertia is diagonal, so a single sum over k stands for the double sum of the
    // full product.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) turned[i][j] += r[i][k] * boxInertia[k][k] * r[j][k];
    // Moving a body must not change its inertia about its centroid. Taken about the origin
    // instead, it would grow by about 30 * 1e8 here, far past the tolerance.
    const V3 shift = {1e4, -2e3, 7};

    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "outward");
        // Moved by -1 on each axis, the box spans -1..1, -1..2 and -1..4, which puts the centroid
        // at (0, 0.5, 1.5).
        Mesh box = Box(size, kIdentity, {-1, -1, -1});
        if (reversed) box.Reverse();
        const MassProperties m = MeasureSolid(box.View());
        EXPECT_NEAR(m.volume, 30.0, 1e-12);
        EXPECT_NEAR(m.surfaceArea, 2 * (6 + 10 + 15), 1e-12);
        EXPECT_NEAR(m.centroid[0], 0.0, 1e-12);
        EXPECT_NEAR(m.centroid[1], 0.5, 1e-12);
        EXPECT_NEAR(m.centroid[2], 1.5, 1e-12);
        ExpectMatrixNear(m.inertia, boxInertia, 1e-11);

        Mesh moved = Box(size, r, shift);
        if (reversed) moved.Reverse();
        const MassProperties t = MeasureSolid(moved.View());
        EXPECT_NEAR(t.volume, 30.0, 1e-9);
        const double half[3] = {1.0, 1.5, 2.5};
        for (int i = 0; i < 3; ++i) {
            // The box's middle is half its size from the corner at its origin; it is turned by r
            // and then shifted, as Box does with the corners.
            const double want = (&shift.x)[i] + r[i][0] * half[0] + r[i][1] * half[1] + r[i][2] * half[2];
            EXPECT_NEAR(t.centroid[i], want, 1e-9) << i;
        }
        ExpectMatrixNear(t.inertia, turned, 1e-7);
    }

    // The box 2^190 times larger and 2^330 times smaller: the cubes and
    // fifth powers of its coordinates overflow or vanish unless the sums are
    // taken in units of its size. (The small box's inertia is below the
    // subnormals.)
    for (const int exponent : {190, -330}) {
        Mesh scaled = Box(size, kIdentity, {-1, -1, -1});
        for (double& v : scaled.vertices) v = std::ldexp(v, exponent);
        const MassProperties m = MeasureSolid(scaled.View());
        // Volume scales with the cube of the size, area with the square, and the tolerances
        // follow. For exponent 190 the volume is 30 * 2^570.
        EXPECT_NEAR(m.volume, std::ldexp(30.0, 3 * exponent), std::ldexp(1e-12, 3 * exponent)) << exponent;
        EXPECT_NEAR(m.surfaceArea, std::ldexp(62.0, 2 * exponent), std::ldexp(1e-12, 2 * exponent));
        EXPECT_NEAR(m.centroid[2], std::ldexp(1.5, exponent), std::ldexp(1e-12, exponent));
        if (exponent > 0) {
            // The ratio to the expected 85 * 2^950 is compared, so the tolerance is relative.
            EXPECT_NEAR(m.inertia[0][0] / std::ldexp(v / 12 * 34, 5 * exponent), 1.0, 1e-12);
        }
    }

    // A regular tetrahedron of edge a: I = V a^2 / 20 on every axis.
    const double a = 2.0 * std::sqrt(2.0);
    Mesh tetra;
    // These are four alternate corners of the cube -1..1. Two of them differ by 2 on two axes,
    // which gives the edge 2 * sqrt(2), the volume 8/3 and the inertia 16/15.
    tetra.vertices = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1};
    tetra.triangles = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    const double tv = a * a * a / (6 * std::sqrt(2.0));
    const MassProperties m = MeasureSolid(tetra.View());
    EXPECT_NEAR(m.volume, tv, 1e-12);
    EXPECT_NEAR(m.surfaceArea, std::sqrt(3.0) * a * a, 1e-12);
    for (double c : m.centroid) EXPECT_NEAR(c, 0.0, 1e-15);
    const double e = tv * a * a / 20;
    const double isotropic[3][3] = {{e, 0, 0}, {0, e, 0}, {0, 0, e}};
    ExpectMatrixNear(m.inertia, isotropic, 1e-12);
}

// The fast search against every point and every triangle, on hulls the
// library builds: limited ones (most points outside), full ones (most inside
// or within the tolerance), inflated ones (none outside), and points far off.
TEST(OutsideDistance, EqualsTheDistanceByEveryTriangle) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> sphere, cube, stretched;
    for (int i = 0; i < 3000; ++i) {
        double d[3] = {g(rng), g(rng), g(rng)};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Dividing by the length puts the points on the unit sphere, so a hull of few vertices
        // must leave many of them outside.
        sphere.insert(sphere.end(), {d[0] / l, d[1] / l, d[2] / l});
        cube.insert(cube.end(), {u(rng), u(rng), u(rng)});
        // A thin sliver far from the origin: x runs from 950 to 1050, y within 1 of zero and z
        // within 0.01.
        stretched.insert(stretched.end(), {1e3 + 50 * u(rng), u(rng), 0.01 * d[2] / l});
    }
    struct Case {
        const char* name;
        // A reference, so the clouds above must outlive the cases.
        const std::vector<double>& points;
        int limit;
        double skin;
    };
    const Case cases[] = {
        {"sphere, 8 vertices", sphere, 8, 0.0},   {"sphere, 64 vertices", sphere, 64, 0.0},
        {"sphere, no limit", sphere, 0, 0.0},     {"cube cloud, 12 vertices", cube, 12, 0.0},
        {"stretched, 16 vertices", stretched, 16, 0.0}, {"sphere, inflated", sphere, 32, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HullRequest r;
        // Mesh reads the index list in threes, which is why triangles are asked for.
        r.mFlags = HULL_TRIANGLES | HULL_SKIN_WIDTH;
        r.mPointCount = static_cast<uint32_t>(c.points.size() / 3);
        r.mPoints = c.points.data();
        r.mMaxVertices = c.limit;
        r.mSkinWidth = c.skin;
        HullOutput out;
        // A failed build ends the test here, before the output pointers are read.
        ASSERT_EQ(HullBuilder().BuildHull(r, out), HULL_OK);
        Mesh hull;
        hull.vertices.assign(out.mVertexData, out.mVertexData + 3 * out.mVertexCount);
        hull.triangles.assign(out.mIndexData, out.mIndexData + out.mIndexCount);
        std::free(out.mVertexData);
        std::free(out.mIndexData);

        // Some points far off as well: beyond faces, edges and corners.
        std::vector<double> points = c.points;
        // These are spread around the origin, so for the stretched cloud they lie nearly a
        // thousand units from the hull.
        for (int i = 0; i < 20; ++i) points.insert(points.end(), {3 * g(rng), 3 * g(rng), 3 * g(rng)});
        double want = 0.0;
        for (size_t i = 0; i < points.size(); i += 3)
            want = std::max(want, ReferenceDistance(hull, {points[i], points[i + 1], points[i + 2]}));
        // Without the far points: the hull's own approximation error.
        double own = 0.0;
        for (size_t i = 0; i < c.points.size(); i += 3)
            own = std::max(own, ReferenceDistance(hull, {c.points[i], c.points[i + 1], c.points[i + 2]}));
        // The expected distances are computed before this loop because the reference needs outward
        // winding. The second pass leaves the hull reversed, and the scaled copies below are taken
        // from it in that state.
        for (const bool reversed : {false, true}) {
            if (reversed) hull.Reverse();
            EXPECT_NEAR(MaxOutsideDistance(hull.View(), points.data(), points.size() / 3, 24), want, 1e-12 * (1 + want));
            EXPECT_NEAR(MaxOutsideDistance(hull.View(), c.points.data(), c.points.size() / 3, 24), own,
                        1e-12 * (1 + own));
        }
        // Far beyond where squares of the coordinates overflow or vanish.
        for (const int exponent : {600, -600}) {
            Mesh scaled = hull;
            for (double& v : scaled.vertices) v = std::ldexp(v, exponent);
            std::vector<double> far = points;
            for (double& v : far) v = std::ldexp(v, exponent);
            const double got = MaxOutsideDistance(scaled.View(), far.data(), far.size() / 3, 24);
            EXPECT_NEAR(std::ldexp(got, -exponent), want, 1e-12 * (1 + want)) << exponent;
        }
    }
}

TEST(CountDistinct, CountsPositionsNotPoints) {
    struct Case {
        const char* name;
        std::vector<double> points;
        uint64_t distinct;
    };
    std::vector<double> many;
    // 997 and 3 share no factor, so the pairs of remainders repeat after 997 * 3 = 2991 points.
    // With 5000 points all 2991 pairs occur, and many occur twice.
    for (int i = 0; i < 5000; ++i) many.insert(many.end(), {double(i % 997), 0.5, double(i % 3)});
    // The two zero points differ in their bits but compare equal, so counting by raw bytes would
    // give 2. The value 3.0000000000000004 is the next double above 3 and must count as another
    // position.
    const Case cases[] = {
        {"none", {}, 0},
        {"one twice", {1, 2, 3, 1, 2, 3}, 1},
        {"minus zero is zero", {0, -0.0, 0, -0.0, 0, 0}, 1},
        {"one coordinate apart", {1, 2, 3, 1, 2, 3.0000000000000004, 1, 2, 3}, 2},
        {"997 x 3 residues", many, 2991},
    };
    for (const Case& c : cases) EXPECT_EQ(CountDistinct(c.points.data(), c.points.size() / 3), c.distinct) << c.name;
}

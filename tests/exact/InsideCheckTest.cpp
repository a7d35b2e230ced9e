// The exact inside-or-on check against the plain test of every point
// against every face (of a flat hull: every rim edge), with points a
// rounding step off the faces hidden among many inside points (so that the
// boxes that settle whole groups of points must let them through to the
// exact tests).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/Clouds.h"
#include "exact/ExactHull.h"
#include "exact/InsideCheck.h"
#include "exact/Predicates.h"

namespace hullsmith {
namespace {

using Cloud = std::vector<double>;

struct Mesh {
    Cloud vertices;
    std::vector<uint32_t> sizes, indices;
};

// The hull's faces over its own vertex array, as the tool passes them.
Mesh MeshOf(const Cloud& xyz, const exact::ExactHull& h) {
    Mesh m;
    std::vector<uint32_t> slot(xyz.size() / 3, 0);
    for (uint32_t k = 0; k < h.vertices.size(); ++k) {
        slot[h.vertices[k]] = k;
        for (int c = 0; c < 3; ++c) m.vertices.push_back(xyz[3 * h.vertices[k] + c]);
    }
    for (uint32_t f = 0; f < h.FaceCount(); ++f) {
        m.sizes.push_back(h.faceStart[f + 1] - h.faceStart[f]);
        for (uint32_t i = h.faceStart[f]; i < h.faceStart[f + 1]; ++i) m.indices.push_back(slot[h.faceVertices[i]]);
    }
    return m;
}

// Inside or on every face plane (faces wound counter-clockwise from outside).
bool PlainInside(const Mesh& m, const double* q) {
    size_t first = 0;
    for (const uint32_t size : m.sizes) {
        const uint32_t* f = m.indices.data() + first;
        first += size;
        if (exact::Orient3d(&m.vertices[3 * f[0]], &m.vertices[3 * f[1]], &m.vertices[3 * f[2]], q) > 0) return false;
    }
    return true;
}

bool Check(const Mesh& m, const Cloud& points) {
    return exact::EveryPointInsideOrOn(m.vertices.data(), m.vertices.size() / 3, m.sizes.data(), m.indices.data(),
                                       m.sizes.size(), points.data(), points.size() / 3, 24);
}

TEST(InsideCheck, AgreesWithThePlainTestOnPointsAnUlpOffTheFaces) {
    Cloud lattice;
    for (int x = 0; x <= 12; ++x)
        for (int y = 0; y <= 12; ++y)
            for (int z = 0; z <= 12; ++z) lattice.insert(lattice.end(), {x / 4.0 - 1.5, y / 4.0 - 1.5, z / 4.0 - 1.5});
    const struct {
        std::string name;
        Cloud xyz;
    } clouds[] = {{"ball", bench::MakeCloud(bench::CloudKind::Ball, 4000, 3)},
                  {"sphere", bench::MakeCloud(bench::CloudKind::Sphere, 3000, 4)},
                  {"lattice", lattice}};
    std::mt19937_64 rng(11);
    for (const auto& c : clouds) {
        exact::ExactHull h;
        ASSERT_EQ(exact::ComputeExactHull(c.xyz.data(), c.xyz.size() / 3, 24, h), exact::ExactStatus::kOk);
        const Mesh m = MeshOf(c.xyz, h);
        EXPECT_TRUE(Check(m, c.xyz)) << c.name;
        int outside = 0, inside = 0;
        for (int trial = 0; trial < 150; ++trial) {
            // A rounded point of a face, then moved by an ulp on one axis.
            const uint32_t f = static_cast<uint32_t>(rng() % m.sizes.size());
            size_t first = 0;
            for (uint32_t g = 0; g < f; ++g) first += m.sizes[g];
            const double* a = &m.vertices[3 * m.indices[first]];
            const double* b = &m.vertices[3 * m.indices[first + 1]];
            const double* d = &m.vertices[3 * m.indices[first + 2]];
            const double s = static_cast<double>(rng() % 1000) / 1000.0;
            const double t = (1.0 - s) * static_cast<double>(rng() % 1000) / 1000.0;
            double q[3];
            for (int k = 0; k < 3; ++k) q[k] = a[k] + s * (b[k] - a[k]) + t * (d[k] - a[k]);
            const int axis = static_cast<int>(rng() % 3);
            q[axis] = std::nextafter(q[axis], (rng() & 1) ? INFINITY : -INFINITY);
            const bool expected = PlainInside(m, q);
            (expected ? inside : outside) += 1;
            Cloud points = c.xyz;
            points.insert(points.end(), q, q + 3);
            EXPECT_EQ(Check(m, points), expected) << c.name << " trial " << trial;
        }
        // Both answers were exercised.
        EXPECT_GT(outside, 10) << c.name;
        EXPECT_GT(inside, 10) << c.name;
    }
}

// A flat cloud's polygon, given as the one face and as its fan of
// triangles: points an ulp off its rim (in the plane) against the plain test
// of every rim edge, and points an ulp off the plane, which are never in it.
TEST(InsideCheck, FlatHullAgreesWithThePlainTestOnPointsAnUlpOffTheRim) {
    std::mt19937_64 rng(12);
    Cloud disk;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    while (disk.size() < 3 * 5000) {
        const double x = unit(rng), y = unit(rng);
        if (x * x + y * y <= 1.0) disk.insert(disk.end(), {x, 2.0 * y, 5.0});
    }
    exact::ExactHull h;
    ASSERT_EQ(exact::ComputeExactHull(disk.data(), disk.size() / 3, 24, h), exact::ExactStatus::kOk);
    ASSERT_EQ(h.shape, exact::HullShape::kPolygon);
    const Mesh polygon = MeshOf(disk, h);
    ASSERT_EQ(polygon.sizes.size(), 1u);
    ASSERT_GT(polygon.sizes[0], 20u);
    Mesh fan = polygon;
    fan.sizes.clear();
    fan.indices.clear();
    const uint32_t m = polygon.sizes[0];
    for (uint32_t i = 1; i + 1 < m; ++i)
        fan.indices.insert(fan.indices.end(), {polygon.indices[0], polygon.indices[i], polygon.indices[i + 1]});
    const double* corner = polygon.vertices.data();
    auto plainInside = [&](const double* q) {
        // Counter-clockwise seen from +z: every rim edge has q on its left or on it.
        if (q[2] != 5.0) return false;
        for (uint32_t i = 0; i < m; ++i)
            if (exact::Orient2d(corner + 3 * polygon.indices[i], corner + 3 * polygon.indices[(i + 1) % m], q) < 0)
                return false;
        return true;
    };
    auto check = [&](const Mesh& mesh, const Cloud& points) {
        return exact::EveryPointInsideOrOn(mesh.vertices.data(), mesh.vertices.size() / 3,
                                           mesh.sizes.empty() ? nullptr : mesh.sizes.data(), mesh.indices.data(),
                                           mesh.sizes.empty() ? mesh.indices.size() / 3 : mesh.sizes.size(),
                                           points.data(), points.size() / 3, 24);
    };
    EXPECT_TRUE(check(polygon, disk));
    EXPECT_TRUE(check(fan, disk));
    int outside = 0, inside = 0;
    for (int trial = 0; trial < 150; ++trial) {
        // A rounded point of a rim edge, moved by an ulp along x, y or z.
        const uint32_t i = static_cast<uint32_t>(rng() % m);
        const double* a = corner + 3 * polygon.indices[i];
        const double* b = corner + 3 * polygon.indices[(i + 1) % m];
        const double s = static_cast<double>(rng() % 1000) / 1000.0;
        double q[3];
        for (int k = 0; k < 3; ++k) q[k] = a[k] + s * (b[k] - a[k]);
        const int axis = trial % 10 == 0 ? 2 : static_cast<int>(rng() % 2);
        q[axis] = std::nextafter(q[axis], (rng() & 1) ? INFINITY : -INFINITY);
        const bool expected = plainInside(q);
        (expected ? inside : outside) += 1;
        Cloud points = disk;
        points.insert(points.begin() + 3 * static_cast<std::ptrdiff_t>(rng() % (disk.size() / 3)), q, q + 3);
        EXPECT_EQ(check(polygon, points), expected) << "trial " << trial;
        EXPECT_EQ(check(fan, points), expected) << "trial " << trial;
    }
    EXPECT_GT(outside, 10);
    EXPECT_GT(inside, 10);
}

}  // namespace
}  // namespace hullsmith

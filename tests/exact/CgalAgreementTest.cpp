// The exact hull has CGAL's convex_hull_3 vertex set (CGAL decides with
// exact predicates too) on the benchmark's kinds of cloud, on its real
// models and on degenerate-heavy clouds; each hull is checked for soundness
// too (the smaller ones point by point against every face).
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "HullChecks.h"
#include "bench/Clouds.h"
#include "bench/ModelReader.h"
#include "exact/ExactHull.h"

namespace hullsmith {
namespace {

using Triples = std::vector<std::array<double, 3>>;

Triples CgalVertices(const std::vector<double>& xyz) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    std::vector<Point> points;
    for (size_t i = 0; i < xyz.size(); i += 3) points.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2]);
    CGAL::Surface_mesh<Point> mesh;
    CGAL::convex_hull_3(points.begin(), points.end(), mesh);
    Triples out;
    for (const auto v : mesh.vertices()) out.push_back({mesh.point(v).x(), mesh.point(v).y(), mesh.point(v).z()});
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Triples ExactVertices(const std::vector<double>& xyz, const exact::ExactHull& h) {
    Triples out;
    for (uint32_t v : h.vertices) out.push_back({xyz[3 * v] + 0.0, xyz[3 * v + 1] + 0.0, xyz[3 * v + 2] + 0.0});
    std::sort(out.begin(), out.end());
    return out;
}

struct Named {
    std::string name;
    std::vector<double> xyz;
    bool checkEveryPoint;
};

// The models live beside the repository, not in it: a checkout without them
// leaves them out (said in the test's output) instead of failing.
std::vector<double> Model(const char* file) {
    std::vector<double> xyz;
    const std::string path = std::string(HULLSMITH_MODELS_DIR) + "/" + file;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        EXPECT_TRUE(bench::ReadModelPositions(path, xyz)) << file;
    } else {
        std::printf("%s is not there: left out\n", path.c_str());
    }
    return xyz;
}

TEST(ExactHullAgainstCgal, SameVertexSet) {
    std::vector<Named> clouds;
    // Every kind of cloud and every model of the benchmark (hullsmith_bench
    // --verify --exact compares them at the benchmark's sizes too).
    const bench::CloudKind kinds[] = {
        bench::CloudKind::Cube,        bench::CloudKind::Ball,    bench::CloudKind::Sphere,  bench::CloudKind::Gaussian,
        bench::CloudKind::CubeSurface, bench::CloudKind::FarBall, bench::CloudKind::CubeSkin};
    for (bench::CloudKind kind : kinds)
        clouds.push_back({bench::CloudName(kind), bench::MakeCloud(kind, 3000, 29), true});
    for (const char* model : {"Cube.off", "woody.obj", "suzanne.obj", "Wuson.off", "featuretype.STL", "teapot.obj",
                              "fandisk.obj", "rocker-arm.obj", "cycloidal.ply", "1002_tray_bottom.STL",
                              "stanford-bunny.obj", "nefertiti.obj", "ogre.obj", "counter.unitsmm.STL", "spot.obj"})
        clouds.push_back({model, Model(model), false});
    // A model far from the origin and at tiny and huge scales (where CGAL's
    // filters give way to its slow exact numbers: a small model).
    const std::vector<double> spot = clouds.back().xyz;
    for (const auto& move : std::vector<std::pair<double, double>>{{1.0, 1e7}, {1e-200, 0.0}, {1e200, 0.0}}) {
        if (spot.empty()) break;
        std::vector<double> xyz = spot;
        for (double& x : xyz) x = x * move.first + move.second;
        clouds.push_back(
            {"spot times " + std::to_string(move.first) + " plus " + std::to_string(move.second), xyz, false});
    }
    // A lattice with duplicates and a cospherical cloud of integer points.
    std::vector<double> lattice, sphere;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 5; ++k)
                for (int copy = 0; copy < 2; ++copy) lattice.insert(lattice.end(), {i * 0.5, j * 0.25, k * 2.0});
    for (int x = -13; x <= 13; ++x)
        for (int y = -13; y <= 13; ++y)
            for (int z = -13; z <= 13; ++z)
                if (x * x + y * y + z * z == 169 || x * x + y * y + z * z < 100)
                    sphere.insert(sphere.end(), {double(x), double(y), double(z)});
    clouds.push_back({"lattice with duplicates", lattice, true});
    clouds.push_back({"cospherical", sphere, true});
    // Points 1 ulp off the faces of a cube, either way.
    std::mt19937_64 rng(31);
    std::vector<double> nudged = bench::MakeCloud(bench::CloudKind::Cube, 3000, 32);
    for (size_t i = 0; i < nudged.size(); i += 3) {
        double& x = nudged[i + (i / 3) % 3];
        x = std::nextafter(x < 0 ? -1.0 : 1.0, (rng() & 1) ? 0.0 : 2.0 * x);
    }
    clouds.push_back({"1 ulp off the cube", nudged, true});
    for (const Named& c : clouds) {
        if (c.xyz.empty()) continue;  // a model that is not there
        exact::ExactHull h;
        ASSERT_EQ(exact::ComputeExactHull(c.xyz.data(), c.xyz.size() / 3, 24, h), exact::ExactStatus::kOk) << c.name;
        EXPECT_EQ(ExactVertices(c.xyz, h), CgalVertices(c.xyz)) << c.name;
        // The models' hulls are checked in full but for a sample of the
        // points against every face; every point is checked by the boxes.
        if (h.shape == exact::HullShape::kPolytope) {
            const size_t pairs = c.xyz.size() / 3 * h.FaceCount();
            const uint32_t step = c.checkEveryPoint ? 1u : static_cast<uint32_t>(pairs / 500000 + 1);
            EXPECT_EQ(exact_test::CheckPolytope(c.xyz, h, step), "") << c.name;
        }
        EXPECT_TRUE(exact_test::EveryPointInsideOrOnHull(c.xyz, h)) << c.name;
    }
}

}  // namespace
}  // namespace hullsmith

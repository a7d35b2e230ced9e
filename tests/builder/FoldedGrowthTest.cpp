// Clouds whose growth ends folded, a hull vertex a little more than the
// growth tolerance above another triangle's plane: points on a cube's faces,
// in thin shells just inside them, on a spherical zone with its pole
// opposite, and on a lens. (The shapes of rbox's `1000 D3 W0`, `1000 W1e-6`,
// `100 W1e-3`, `3000 W1e-3`, `1000 s Z0.5` and `3000 L`; the counts and seeds
// here are ones whose growth folds.) Each must still give a sound hull.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "grow/GrowHull.h"
#include "hullsmith/HullBuilder.h"
#include "support/OutputChecks.h"

namespace hullsmith {
namespace {

// splitmix64: the same numbers on every platform.
class Numbers {
public:
    explicit Numbers(uint64_t seed) : mState(seed) {}
    double Unit() {  // in [0, 1)
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1p-53;
    }

private:
    uint64_t mState;
};

// In the cube [-0.5, 0.5]^3, each point within width of a face chosen at
// random (on the face for width 0).
std::vector<double> CubeShell(int n, double width, uint64_t seed) {
    Numbers r(seed);
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i) {
        double p[3];
        for (double& c : p) c = r.Unit() - 0.5;
        const int axis = static_cast<int>(r.Unit() * 3);
        const double side = r.Unit() < 0.5 ? -1.0 : 1.0;
        p[axis] = side * (0.5 - width * r.Unit());
        xyz.insert(xyz.end(), p, p + 3);
    }
    return xyz;
}

// The pole (0, 0, -0.5), then points of the disk of radius 0.5 at height 1
// projected onto the sphere of radius 0.5.
std::vector<double> SphericalZone(int n, uint64_t seed) {
    Numbers r(seed);
    std::vector<double> xyz = {0.0, 0.0, -0.5};
    for (int i = 0; i < n; ++i) {
        double x, y;
        do {
            x = r.Unit() - 0.5;
            y = r.Unit() - 0.5;
        } while (x * x + y * y > 0.25);
        const double length = std::sqrt(x * x + y * y + 1.0);
        xyz.insert(xyz.end(), {0.5 * x / length, 0.5 * y / length, 0.5 / length});
    }
    return xyz;
}

// Over the square [-0.5, 0.5]^2, points on one of two spheres of radius
// 5.0125 whose caps meet at the circle of radius 0.5, 0.025 high at the middle.
std::vector<double> Lens(int n, uint64_t seed) {
    Numbers r(seed);
    std::vector<double> xyz;
    for (int i = 0; i < n; ++i) {
        const double x = r.Unit() - 0.5, y = r.Unit() - 0.5;
        const double side = r.Unit() < 0.5 ? -1.0 : 1.0;
        xyz.insert(xyz.end(), {x, y, side * (std::sqrt(5.0125 * 5.0125 - (x * x + y * y)) - 4.9875)});
    }
    return xyz;
}

double Diagonal(const std::vector<double>& xyz) {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < xyz.size(); ++i) {
        lo[i % 3] = std::fmin(lo[i % 3], xyz[i]);
        hi[i % 3] = std::fmax(hi[i % 3], xyz[i]);
    }
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

// The greatest distance of an input point above the plane of a face.
double FarthestOutside(const HullOutput& o, const std::vector<double>& xyz) {
    double worst = 0.0;
    for (const auto& f : testing_support::Faces(o)) {
        const testing_support::Point a = testing_support::VertexAt(o, f[0]), b = testing_support::VertexAt(o, f[1]),
                                     c = testing_support::VertexAt(o, f[2]);
        const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length == 0.0) continue;
        for (size_t i = 0; i < xyz.size(); i += 3) {
            worst = std::fmax(worst, (nx * (xyz[i] - a.x) + ny * (xyz[i + 1] - a.y) + nz * (xyz[i + 2] - a.z)) / length);
        }
    }
    return worst;
}

// The greatest distance from a hull vertex to the nearest input point.
double FarthestFromTheCloud(const HullOutput& o, const std::vector<double>& xyz) {
    double worst = 0.0;
    for (uint32_t v = 0; v < o.mVertexCount; ++v) {
        const testing_support::Point p = testing_support::VertexAt(o, v);
        double nearest = HUGE_VAL;
        for (size_t i = 0; i < xyz.size(); i += 3) {
            const double dx = xyz[i] - p.x, dy = xyz[i + 1] - p.y, dz = xyz[i + 2] - p.z;
            nearest = std::fmin(nearest, dx * dx + dy * dy + dz * dz);
        }
        worst = std::fmax(worst, std::sqrt(nearest));
    }
    return worst;
}

// A closed, outward, convex hull on points of the cloud that holds it
// within the growth tolerance (0.001 of the diagonal) and the merge epsilon's
// reach (epsilon times each axis's extent), with and without a vertex limit
// and merging, where the growth alone leaves a fold.
TEST(FoldedGrowth, GivesASoundHullOfTheCloud) {
    const struct {
        const char* name;
        std::vector<double> xyz;
    } clouds[] = {
        {"on a cube's faces", CubeShell(1000, 0.0, 2)},
        {"shell 1e-6 inside a cube's faces", CubeShell(1000, 1e-6, 2)},
        {"shell 1e-3, 100 points", CubeShell(100, 1e-3, 73)},
        {"shell 1e-3, 3000 points", CubeShell(3000, 1e-3, 35)},
        {"spherical zone", SphericalZone(1500, 36)},
        {"lens", Lens(5000, 109)},
    };
    constexpr double kGrowthTolerance = 0.0010000000474974513;
    for (const auto& cloud : clouds) {
        const double diagonal = Diagonal(cloud.xyz);
        for (int32_t limit : {0, 256}) {
            for (double epsilon : {0.0010000000474974513, 0.0}) {
                SCOPED_TRACE(testing::Message() << cloud.name << ", limit " << limit << ", epsilon " << epsilon);
                HullRequest request;
                request.mPointCount = static_cast<uint32_t>(cloud.xyz.size() / 3);
                request.mPoints = cloud.xyz.data();
                request.mMergeEpsilon = epsilon;
                request.mMaxVertices = limit;
                const uint64_t repairs = gFoldRepairs.load();
                HullOutput out;
                ASSERT_EQ(HullBuilder().BuildHull(request, out), HULL_OK);
                // The growth did fold here: the hull is the rebuilt one.
                EXPECT_EQ(gFoldRepairs.load(), repairs + 1);
                EXPECT_EQ(testing_support::CheckOutput(out, false), "");
                EXPECT_LE(FarthestOutside(out, cloud.xyz), (kGrowthTolerance + epsilon) * diagonal);
                EXPECT_LE(FarthestFromTheCloud(out, cloud.xyz), 1e-12 * diagonal);
                std::free(out.mVertexData);
                std::free(out.mIndexData);
            }
        }
    }
}

}  // namespace
}  // namespace hullsmith

// The point tree's node bounds against the points they bound: along any
// direction no point of a node may have a greater product (as the scans
// round it) than the node's bound, whether the walk bounds the node alone
// or with its siblings in lanes. The directions include those along each
// node's axis and around the edge of its shell's cone, where the shell bound
// switches from |dir| to the cone's edge.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/Vector3.h"
#include "search/PointSearch.h"
#include "search/SearchInternal.h"

using namespace hullsmith;

namespace {

// The greatest product along dir over the node's points.
double NodeMax(const PointSearch& s, int32_t n, const Vector3& dir) {
    const PointSearchNode& node = s.nodes[n];
    if (node.child >= 0) {
        double most = -HUGE_VAL;
        for (int32_t c = 0; c < node.begin; ++c) most = std::fmax(most, NodeMax(s, node.child + c, dir));
        return most;
    }
    double most = -HUGE_VAL;
    for (int32_t at = node.begin; at < node.end; ++at) most = std::fmax(most, Dot(s.points[s.order[at]], dir));
    return most;
}

// Directions for node n: random ones, its axis both ways, and rays at its
// shell's half angle (and a hair either side) from the axis.
std::vector<Vector3> DirectionsFor(const PointSearchNode& node, std::mt19937& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<Vector3> dirs = {node.axis, node.axis * -1.0};
    for (int k = 0; k < 6; ++k) {
        const Vector3 d = {normal(rng), normal(rng), normal(rng)};
        dirs.push_back(d * (1.0 / Length(d)));
    }
    if (std::isfinite(node.shellRadius)) {
        const Vector3 a = node.axis;
        Vector3 t = Cross(a, std::fabs(a.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0});
        t = t * (1.0 / Length(t));
        const Vector3 t2 = Cross(a, t);
        const double angle = std::atan2(node.shellSin, node.shellCos);
        for (const double off : {-1e-3, -1e-9, 0.0, 1e-9, 1e-3, 0.3}) {
            for (int k = 0; k < 4; ++k) {
                const double turn = k * 1.5707963267948966;
                const Vector3 side = t * std::cos(turn) + t2 * std::sin(turn);
                dirs.push_back(a * std::cos(angle + off) + side * std::sin(angle + off));
            }
        }
    }
    return dirs;
}

enum class Surface { Sphere, FarSphere, RoughSphere, Saddle, Ball };

std::vector<Vector3> Cloud(Surface shape, int count, double scale, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<Vector3> points;
    while (static_cast<int>(points.size()) < count) {
        Vector3 p = {normal(rng), normal(rng), normal(rng)};
        switch (shape) {
            case Surface::Sphere: p = p * (1.0 / Length(p)); break;
            case Surface::FarSphere: p = p * (1e-3 / Length(p)) + Vector3{3.0, -2.0, 1.0}; break;
            case Surface::RoughSphere: p = p * ((1.0 + 1e-4 * uniform(rng)) / Length(p)); break;
            case Surface::Saddle:
                p = {uniform(rng), uniform(rng), 0.0};
                p.z = p.x * p.x - p.y * p.y;
                break;
            case Surface::Ball:
                p = {uniform(rng), uniform(rng), uniform(rng)};
                if (Dot(p, p) > 1.0) continue;
                break;
        }
        points.push_back(p * scale);
    }
    return points;
}

TEST(NodeBounds, NoPointBeyondItsNodesBound) {
    struct Case {
        const char* name;
        Surface shape;
        int count;
        double scale;
    };
    const Case cases[] = {{"sphere", Surface::Sphere, 20000, 1.0},
                          {"small sphere far off", Surface::FarSphere, 8000, 1.0},
                          {"rough sphere", Surface::RoughSphere, 8000, 1.0},
                          {"saddle", Surface::Saddle, 8000, 1.0},
                          {"ball", Surface::Ball, 8000, 1.0},
                          {"huge sphere", Surface::Sphere, 4000, 1e120},
                          {"tiny sphere", Surface::Sphere, 4000, 1e-90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vector3> points = Cloud(c.shape, c.count, c.scale, 3);
        PointSearch s;
        ASSERT_TRUE(BuildPointSearch(s, points.data(), c.count));
        std::mt19937 rng(11);
        int shells = 0;
        for (int32_t n = 0; n < s.nodeCount; ++n) {
            const PointSearchNode& node = s.nodes[n];
            shells += std::isfinite(node.shellRadius) ? 1 : 0;
            for (const Vector3& dir : DirectionsFor(node, rng)) {
                const double most = NodeMax(s, n, dir);
                ASSERT_GE(point_search::NodeBoundOf(s, n, dir), most) << "node " << n;
                if (node.child < 0) continue;
                double bounds[8];
                point_search::ChildBoundsOf(s, n, dir, bounds);
                for (int32_t k = 0; k < node.begin; ++k)
                    ASSERT_GE(bounds[k], NodeMax(s, node.child + k, dir)) << "child " << k << " of node " << n;
            }
        }
        // The curved clouds are what the shells are for.
        if (c.shape != Surface::Ball && c.shape != Surface::Saddle) {
            EXPECT_GT(shells, s.nodeCount / 2);
        }
        ReleasePointSearch(s);
    }
}

}  // namespace

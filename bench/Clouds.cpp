/*
 * Draws random points from a seeded generator until the requested count is stored, shaping each by
 * its kind. The two cube-surface kinds finish in their own branch; the others share one draw that
 * is then kept, rejected, shifted or normalised. A rejected draw uses up random numbers but stores
 * nothing, so the loop counts stored coordinates, not tries.
 */
#include "Clouds.h"

#include <cmath>
#include <random>

namespace bench {

const char* CloudName(CloudKind kind) {
    switch (kind) {
        case CloudKind::Cube: return "cube";
        case CloudKind::Ball: return "ball";
        case CloudKind::Sphere: return "sphere";
        case CloudKind::Gaussian: return "gaussian";
        case CloudKind::CubeSurface: return "cube-surface";
        case CloudKind::FarBall: return "far-ball";
        case CloudKind::CubeSkin: return "cube-skin";
    }
    return "?";
}

std::vector<double> MakeCloud(CloudKind kind, uint32_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> xyz;
    xyz.reserve(3 * static_cast<size_t>(count));
    while (xyz.size() < 3 * static_cast<size_t>(count)) {
        double p[3];
        if (kind == CloudKind::CubeSurface || kind == CloudKind::CubeSkin) {
            // A face (axis and side) and a point on it.
            const double pick = 3.0 + 3.0 * uniform(rng);  // [0, 6)
            // Rounding can lift the sum to exactly 6.0, which would otherwise give a seventh face.
            const int face = pick < 6.0 ? static_cast<int>(pick) : 5;
            for (double& c : p) c = uniform(rng);
            const double depth = kind == CloudKind::CubeSkin ? 0.5e-12 * (1.0 + uniform(rng)) : 0.0;
            // Face 4, for example, fixes y (4 % 3 = 1) on the +1 side.
            p[face % 3] = face < 3 ? -1.0 + depth : 1.0 - depth;
            xyz.insert(xyz.end(), p, p + 3);
            continue;
        }
        if (kind == CloudKind::Gaussian || kind == CloudKind::Sphere) {
            for (double& c : p) c = normal(rng);
        } else {
            for (double& c : p) c = uniform(rng);
        }
        const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if ((kind == CloudKind::Ball || kind == CloudKind::FarBall) && r2 > 1.0) continue;
        if (kind == CloudKind::FarBall) {
            // Doubles near 1e10 lie about 1.9e-6 apart, so the shift rounds the ball onto a coarse
            // grid.
            for (double& c : p) c += 1e10;
        }
        if (kind == CloudKind::Sphere) {
            if (r2 == 0.0) continue;
            const double inv = 1.0 / std::sqrt(r2);
            for (double& c : p) c *= inv;
        }
        xyz.insert(xyz.end(), p, p + 3);
    }
    return xyz;
}

}  // namespace bench

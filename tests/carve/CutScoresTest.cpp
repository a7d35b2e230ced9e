/*
 * Pins CutScorer's scores of planes against a polytope, first by value and then by agreement
 * between its code paths. Scores sets the path switches, runs a scorer and copies the results out;
 * SameBits compares two such lists. The random test computes the reference list once per trial and
 * holds both settings of wideLanes to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CarveTestSupport.h"
#include "carve/CropPolytope.h"
#include "carve/CutScores.h"
#include "base/FastPaths.h"
#include "base/WideLanes.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {

using CutScoresTest = CarveTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The scores with the given lanes, or the straightforward ones.
std::vector<double> Scores(const std::vector<Plane>& planes, const Polytope& polytope, bool reference, bool wide) {
    FastPaths paths;
    paths.reference = reference;
    paths.wideLanes = wide;
    // Must stand before the scorer, so that its construction and Score both run under these
    // switches.
    const FastPathsScope scope(paths);
    CutScorer scorer(planes.data(), int(planes.size()));
    const double* scores = scorer.Score(polytope);
    std::vector<double> out(scores, scores + planes.size());
    return out;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // Bytes rather than ==, so 0 and -0 differ and a NaN matches an identical NaN. The size test
    // comes first because memcmp reads a.size() doubles from both.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST_F(CutScoresTest, ScoresOfTheUnitCube) {
    PolytopePtr cube(MakeUnitCubePolytope());
    const std::vector<Plane> planes = {
        {{1, 0, 0}, -0.5},   // half above
        {{0, 1, 0}, -0.75},  // a quarter above
        {{1, 0, 0}, -2},     // nothing above
        {{1, 0, 0}, 1},      // all above: high 2, low floored at 0
        {{0, 0, 1}, kNaN},   // no distance counts: 0
    };
    const std::vector<double> scores = Scores(planes, *cube, false, true);
    // Distances run from -0.5 to 0.5, and the score is the high over the extent: 0.5 / 1. The next
    // plane gives 0.25 / (0.25 + 0.75).
    EXPECT_EQ(0.5, scores[0]);
    EXPECT_EQ(0.25, scores[1]);
    EXPECT_EQ(0, scores[2]);
    EXPECT_EQ(1, scores[3]);
    EXPECT_EQ(0, scores[4]);

    // An extent below the tolerance scores the height above the plane.
    PolytopePtr slab(MakeBoxPolytope({0, 0, 0}, {0.0004, 1, 1}));
    // Distances span -0.0002 to 0.0002, where the ratio would give 0.5.
    EXPECT_EQ(0.0002, Scores({{{1, 0, 0}, -0.0002}}, *slab, false, true)[0]);
}

TEST_F(CutScoresTest, LanesGiveTheStraightforwardScoresBitForBit) {
    // Polytopes from a few random cuts of a box, planes of every kind
    // (random, through vertices, huge, tiny, not finite) and counts that do
    // not fill the lanes.
    std::mt19937_64 rng(20261223);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    auto unitPlane = [&](double offset) {
        Vector3 n{uniform(rng), uniform(rng), uniform(rng)};
        n = n * (1.0 / Length(n));
        return Plane{n, offset};
    };
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const double scale = trial % 4 == 3 ? 1e150 : trial % 4 == 2 ? 1e-150 : 1.0;
        // The tolerance scales with the box; a fixed 0.001 would swallow the 1e-150 boxes whole.
        gPlaneTestEpsilon = 0.001 * scale;
        PolytopePtr polytope(MakeBoxPolytope({-scale, -scale, -scale}, {scale, scale, scale}));
        for (int cut = 0; cut < trial % 7; ++cut) {
            // A plane 0.6 from the centre crosses the uncut box in any direction, as its
            // half-width is 1.
            PolytopePtr next(CropPolytope(*polytope, unitPlane(-0.6 * scale)));
            if (next != nullptr && next->mVertices.count > 3) polytope = std::move(next);
        }
        std::vector<Plane> planes;
        // Ranges from 1 to 23: trial 8 gives 1 + 24 % 23 = 2.
        const int count = 1 + trial * 3 % 23;
        for (int j = 0; j < count; ++j) {
            switch ((j + trial) % 9) {
                case 0: planes.push_back({{kNaN, 0, 1}, 0}); break;
                case 1: planes.push_back({{0, 1, 0}, kInf}); break;
                case 2: planes.push_back({{0, 0, 0}, 0}); break;
                case 3: planes.push_back(polytope->mPlanes.items[j % polytope->mPlanes.count]); break;
                default: planes.push_back(unitPlane(uniform(rng) * scale)); break;
            }
        }
        const std::vector<double> reference = Scores(planes, *polytope, true, true);
        EXPECT_TRUE(SameBits(reference, Scores(planes, *polytope, false, true)));
        EXPECT_TRUE(SameBits(reference, Scores(planes, *polytope, false, false)));
    }
}

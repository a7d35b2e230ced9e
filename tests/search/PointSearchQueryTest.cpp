// The point search's answers against the plain scans, query by query: the
// answer and every allow flag after it must be the same, whether the tree is
// walked or the points are scanned side by side, whatever strategy the
// search picks for the cone test (it adapts to how many candidates recent
// searches rejected), for random, axis-aligned (tied) and zero directions,
// before and after the prune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/FastPaths.h"
#include "base/Threads.h"
#include "grow/FarthestPoint.h"
#include "grow/HullTriangle.h"
#include "grow/WorkingTableFixture.h"
#include "search/PointSearch.h"

using namespace hullsmith;

namespace {

enum class Shape {
    Sphere,
    Ball,
    Lattice,
    Duplicates,
    FlatPatch,
    DenseCap,
    CutCorner,
    BoxSurface,
    NearlyFlatFace,
    Needles,
    FarSphere,
    RoughSphere,
    Saddle
};

// A cube whose corner beyond x + y + z = 2.5 is cut off by a dense, exactly
// flat face of dyadic points with a faint bump in its middle: the first
// extreme along (1, 1, 1) (a keeper of the points set aside), which the cone
// test along (1, 1, 1) rejects, and below it a point set aside that then
// answers. (The point before them is the zero direction's.)
std::vector<Vector3> CutCornerFace() {
    const double bump = 1.0 / 65536;
    std::vector<Vector3> face = {{0.0, 0.0, 0.0},
                                 {54.0 / 64 + bump, 53.0 / 64 + bump, 53.0 / 64 + bump},
                                 {54.0 / 64 + bump / 2, 53.0 / 64 + bump / 2, 53.0 / 64 + bump / 2}};
    for (int i = 32; i <= 64; ++i) {
        for (int j = 32; j <= 64; ++j) {
            const double x = i / 64.0, y = j / 64.0, z = 2.5 - x - y;
            if (z >= 0.5 && z <= 1.0) face.push_back({x, y, z});
        }
    }
    return face;
}

std::vector<Vector3> MakeCloud(Shape shape, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> cell(-4, 4);
    std::vector<Vector3> points;
    if (shape == Shape::CutCorner) points = CutCornerFace();
    std::vector<Vector3> ends;  // of the needles
    for (int k = 0; shape == Shape::Needles && k < 16; ++k) ends.push_back({uniform(rng), uniform(rng), uniform(rng)});
    while (static_cast<int>(points.size()) < count) {
        Vector3 p = {normal(rng), normal(rng), normal(rng)};
        switch (shape) {
            case Shape::Sphere: p = p * (1.0 / Length(p)); break;
            case Shape::Ball:
                p = {uniform(rng), uniform(rng), uniform(rng)};
                if (Dot(p, p) > 1.0) continue;
                break;
            case Shape::Lattice: p = {double(cell(rng)), double(cell(rng)), double(cell(rng))}; break;
            case Shape::Duplicates: p = {double(cell(rng)) * 0.25, double(cell(rng)) * 0.25, 1.0}; break;
            case Shape::DenseCap:
                // A dense cap of a sphere around +z: candidate sets of
                // thousands, cut around a deep point or gathered again.
                p = p * (1.0 / Length(p));
                if (p.z < 0.985) continue;
                break;
            case Shape::CutCorner:
                p = {uniform(rng), uniform(rng), uniform(rng)};
                if (!(p.x + p.y + p.z < 2.5)) continue;
                break;
            case Shape::BoxSurface: {
                // A box's exactly flat faces, each at two neighbouring values,
                // 1.8 and the next double up, which round alike along 0.6:
                // ties along the axes, some only after the rounding.
                const size_t k = points.size();
                const double side = (k / 6) % 3 == 0 ? 1.8 : std::nextafter(1.8, 2.0);
                p = {uniform(rng) * 1.8, uniform(rng) * 1.8, uniform(rng) * 1.8};
                double& c = k % 3 == 0 ? p.x : k % 3 == 1 ? p.y : p.z;
                c = k % 6 < 3 ? side : -side;
                break;
            }
            case Shape::Needles: {
                // Points along eight segments: leaves along a line, whose
                // covariance has no second direction to fit a disc to.
                const size_t k = 2 * (points.size() % 8);
                p = ends[k] + (ends[k + 1] - ends[k]) * (0.5 + 0.5 * uniform(rng));
                break;
            }
            case Shape::FarSphere:
                // Curved leaves whose shells' centres lie far from the origin
                // for their size: the shell bounds' rounding.
                p = p * (1.0 / Length(p)) + Vector3{300.0, -200.0, 100.0};
                break;
            case Shape::RoughSphere:
                // A sphere with radial noise, and one point in 50 well inside:
                // shells of some thickness, and leaves that get none.
                p = p * ((points.size() % 50 == 0 ? 0.5 : 1.0 + 1e-5 * uniform(rng)) / Length(p));
                break;
            case Shape::Saddle:
                // z = x^2 - y^2: curved both ways, no sphere fits a patch well.
                p = {uniform(rng), uniform(rng), 0.0};
                p.z = p.x * p.x - p.y * p.y;
                break;
            case Shape::FlatPatch:
                // A dense flat face: most tops are rejected by the cone test.
                p = {uniform(rng), uniform(rng), points.size() % 50 == 0 ? -1.0 : 1.0};
                break;
            case Shape::NearlyFlatFace:
                // A dense face less than 1e-12 thick, far below the node
                // bounds' margin, with every tenth point a copy of the one
                // before (exact ties): along its normal the cone test rejects
                // hundreds of tops in a row, highest first, lowest index first.
                if (points.size() % 10 == 9) {
                    p = points.back();
                } else {
                    const double depth = 0.5e-12 * (1.0 + uniform(rng));
                    p = {uniform(rng), uniform(rng), points.size() % 50 == 0 ? -1.0 : 1.0 - depth};
                }
                break;
        }
        points.push_back(p);
    }
    return points;
}

std::vector<Vector3> Directions(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Along the axes: the searches settle ties there from tables of the
    // extremes (a direction of 0.6 rounds neighbouring coordinates alike,
    // one of 1e-310 rounds most of them to zero).
    std::vector<Vector3> dirs = {
        {1, 0, 0},    {0, 0, -1},  {0, 1, 0},       {0, 0, 0},      {0.01, 0.02, 1},
        {1, 1, 1},    {0, 0, 0.6}, {-0.0, -0.6, 0}, {1e-310, 0, 0}, {0, -0.0, -0.9999999999999999},
        {-3, 0, -0.0}};
    for (int k = 0; k < count; ++k) {
        const Vector3 d = {normal(rng), normal(rng), normal(rng)};
        dirs.push_back(d * (1.0 / Length(d)));
    }
    return dirs;
}

// Runs the same queries through the tree and the plain scans, on separate
// flags, and reports the first query where they part.
void ExpectSameQueries(const std::vector<Vector3>& points, PointSearch& search, std::vector<int32_t>& fastAllow,
                       std::vector<int32_t>& plainAllow, const std::vector<Vector3>& dirs) {
    const int count = static_cast<int>(points.size());
    int anchor = -1;
    for (size_t q = 0; q < dirs.size(); ++q) {
        const int fast = SearchStableFarthest(search, dirs[q], fastAllow.data(), anchor);
        const int plain = StableFarthestPoint(points.data(), count, dirs[q], plainAllow.data());
        ASSERT_EQ(fast, plain) << "stable query " << q;
        ASSERT_EQ(fastAllow, plainAllow) << "flags after query " << q;
        ASSERT_EQ(SearchFarthestAllowed(search, dirs[q], fastAllow.data(), anchor),
                  FarthestAllowedPoint(points.data(), count, dirs[q], plainAllow.data()))
            << "plain query " << q;
        if (fast >= 0) anchor = fast;  // a confirmed point, as the growth passes one
    }
}

struct QueryCase {
    const char* name;
    Shape shape;
    int count;
    double scale = 1.0;  // beyond the float range the tree's box bounds are infinite; far below, they round up
};

class PointSearchQueries : public ::testing::TestWithParam<QueryCase> {};

// Directions within the dense cap (or, for a nearly flat face, within the
// face's own tilt of +z), which the searches answer with long runs of rejections.
std::vector<Vector3> CapDirections(uint32_t seed, int count, double most = 0.12) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> tilt(-most, most);
    std::vector<Vector3> dirs;
    for (int k = 0; k < count; ++k) {
        const Vector3 d = {tilt(rng), tilt(rng), 1.0};
        dirs.push_back(d * (1.0 / Length(d)));
    }
    return dirs;
}

TEST_P(PointSearchQueries, MatchThePlainScans) {
    const QueryCase& c = GetParam();
    const bool cap = c.shape == Shape::DenseCap || c.shape == Shape::NearlyFlatFace;
    // The tree's walks (with the points inside the diagonal extremes'
    // hull set aside, and put back where a flat face rejects one of
    // them), then the side-by-side scans of all points.
    for (const int32_t flatMost : {0, INT32_MAX}) {
        SCOPED_TRACE(flatMost == 0 ? "tree" : "flat");
        FastPaths paths;
        paths.flatMost = flatMost;
        paths.setAsideFrom = flatMost == 0 ? 0 : INT32_MAX;
        const FastPathsScope scope(paths);
        // The dense cap's plain cone tests are slow (long runs of rejections): one seed does.
        for (uint32_t seed = 1; seed <= (cap ? 1u : 3u); ++seed) {
            std::vector<Vector3> points = MakeCloud(c.shape, c.count, seed);
            for (Vector3& p : points) p = p * c.scale;
            PointSearch search;
            ASSERT_TRUE(BuildPointSearch(search, points.data(), c.count));
            std::vector<int32_t> fastAllow(c.count, ALLOW_CANDIDATE), plainAllow(c.count, ALLOW_CANDIDATE);
            ExpectSameQueries(
                points, search, fastAllow, plainAllow,
                cap ? CapDirections(seed, 12, c.shape == Shape::DenseCap ? 0.12 : 1e-12) : Directions(seed, 120));
            ReleasePointSearch(search);
        }
    }
}

// A column of points under a wide rim: along (about) +z the column's
// points come highest and each loses every probe to the rim, which reaches
// far sideways, so the cone test rejects them top down. A candidate set
// gathered around one of them holds the column only above it (the points
// below lie out of reach of every probe), so once that point is rejected the
// set must be gathered anew.
TEST(PointSearchColumn, RejectionsRunPastTheCandidateSetsAnchor) {
    std::vector<Vector3> points;
    for (int i = 0; i < 40; ++i) points.push_back({0.0, 0.0, 1.0 - 0.001 * i});
    for (int k = 0; k < 16; ++k) {
        const double a = k * 0.39269908169872414;  // pi / 8
        points.push_back({10.0 * std::cos(a), 10.0 * std::sin(a), 0.8});
    }
    const std::vector<Vector3> ball = MakeCloud(Shape::Ball, 1000, 5);
    for (const Vector3& p : ball) points.push_back(p * 0.3 - Vector3{0.0, 0.0, 2.0});
    const int count = static_cast<int>(points.size());
    FastPaths paths;
    paths.flatMost = 0;
    const FastPathsScope scope(paths);
    PointSearch search;
    ASSERT_TRUE(BuildPointSearch(search, points.data(), count));
    std::vector<int32_t> fastAllow(count, ALLOW_CANDIDATE), plainAllow(count, ALLOW_CANDIDATE);
    // A bottom point confirmed first: the anchor the growth would pass.
    ExpectSameQueries(points, search, fastAllow, plainAllow, {{0.001, 0.002, -1.0}, {0.001, 0.002, 1.0}});
    int rejected = 0;
    for (int i = 0; i < 40; ++i) rejected += fastAllow[i] == ALLOW_REJECTED ? 1 : 0;
    EXPECT_GT(rejected, 20);  // the runs went past any small rank
    ReleasePointSearch(search);
}

// The points set aside before the build, split over jobs as on a large
// cloud and tested in narrow lanes instead of wide: the same keepers (ties
// go to the lowest index across the ranges), the same points kept in the
// same order, the same set aside.
// The cloud is also taken twice over, so that every extreme has a copy in
// another range.
// Bit for bit: a bound fitted in a job is the one fitted alone.
bool SameNode(const PointSearchNode& a, const PointSearchNode& b) {
    const double da[] = {a.centre.x,     a.centre.y,   a.centre.z,      a.axis.x,       a.axis.y,
                         a.axis.z,       a.radius,     a.thickness,     a.shellOffset, a.shellRadius,
                         a.shellCos,     a.shellSin,   a.shellInner};
    const double db[] = {b.centre.x,     b.centre.y,   b.centre.z,      b.axis.x,       b.axis.y,
                         b.axis.z,       b.radius,     b.thickness,     b.shellOffset, b.shellRadius,
                         b.shellCos,     b.shellSin,   b.shellInner};
    return std::memcmp(da, db, sizeof(da)) == 0 && std::memcmp(a.half, b.half, sizeof(a.half)) == 0 &&
           a.minIndex == b.minIndex && a.child == b.child && a.begin == b.begin && a.end == b.end;
}

// The set-aside and the tree (its bounds fitted in jobs) come out as one pass makes them.
TEST_P(PointSearchQueries, SetAsideTheSameInJobs) {
    const QueryCase& c = GetParam();
    FastPaths paths;
    paths.flatMost = 0;
    paths.setAsideFrom = 0;
    const FastPathsScope scope(paths);
    std::vector<Vector3> points = MakeCloud(c.shape, c.count, 1);
    for (Vector3& p : points) p = p * c.scale;
    std::vector<Vector3> twice = points;
    twice.insert(twice.end(), points.begin(), points.end());
    for (const std::vector<Vector3>* cloud : {&points, &twice}) {
        const int count = static_cast<int>(cloud->size());
        PointSearch one, split, narrow;
        auto build = [&](PointSearch& s, int jobs, bool wide) {
            FastPaths forced = CurrentFastPaths();
            forced.forcedJobs = jobs;
            forced.wideLanes = wide;
            const FastPathsScope scope(forced);
            return BuildPointSearch(s, cloud->data(), count);
        };
        const bool builtOne = build(one, 1, true);
        const bool builtSplit = build(split, 3, true);
        const bool builtNarrow = build(narrow, 1, false);
        ASSERT_TRUE(builtOne && builtSplit && builtNarrow);
        for (const PointSearch* other : {&split, &narrow}) {
            EXPECT_EQ(one.active, other->active) << count;
            EXPECT_EQ(one.reserveCount, other->reserveCount) << count;
            EXPECT_TRUE(std::equal(one.keepers, one.keepers + 8, other->keepers)) << count;
            EXPECT_TRUE(std::equal(one.order, one.order + count, other->order)) << count;
            EXPECT_EQ(one.shells, other->shells) << count;
            ASSERT_EQ(one.nodeCount, other->nodeCount) << count;
            for (int32_t n = 0; n < one.nodeCount; ++n) ASSERT_TRUE(SameNode(one.nodes[n], other->nodes[n])) << n;
        }
        ReleasePointSearch(one);
        ReleasePointSearch(split);
        ReleasePointSearch(narrow);
    }
}

// A small dense sphere in the first cells of the grid, then a ball: the first
// leaves get shells but too few of them, so the rest is fitted without, and
// the inner nodes over the first leaves keep the shells' axes as one pass
// leaves them.
TEST(PointSearchTree, ShellSampleTheSameInJobs) {
    std::mt19937 rng(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<Vector3> points;
    while (points.size() < 600) {
        const Vector3 p = {normal(rng), normal(rng), normal(rng)};
        points.push_back(Vector3{-1.2, -1.2, -1.2} + p * (0.05 / Length(p)));
    }
    while (points.size() < 8000) {
        const Vector3 p = {uniform(rng), uniform(rng), uniform(rng)};
        if (Dot(p, p) <= 1.0) points.push_back(p);
    }
    const int count = static_cast<int>(points.size());
    PointSearch one, split;
    for (int jobs : {1, 2}) {
        FastPaths paths;
        paths.forcedJobs = jobs;
        const FastPathsScope scope(paths);
        ASSERT_TRUE(BuildPointSearch(jobs == 1 ? one : split, points.data(), count));
    }
    EXPECT_FALSE(one.shells);
    ASSERT_EQ(one.nodeCount, split.nodeCount);
    for (int32_t n = 0; n < one.nodeCount; ++n) {
        ASSERT_TRUE(SameNode(one.nodes[n], split.nodes[n])) << n;
    }
    ReleasePointSearch(one);
    ReleasePointSearch(split);
}

// Where four of the eight diagonal extremes lie in one plane, their hull
// has a face of four corners that no three of them make soundly: the hull
// of seven of them (or of six, on the corners of a cube) sets the points
// aside instead, and the searches answer as the plain scans.
TEST(PointSearchSetAside, FewerKeepersWhereFourLieInOnePlane) {
    struct Case {
        const char* name;
        int ball;         // points of the unit ball inside the corners
        bool flatBottom;  // the four lower corners in one plane too
    };
    const Case cases[] = {{"four upper corners in one plane", 3000, false}, {"the corners of a cube", 20000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector3> points = MakeCloud(Shape::Ball, c.ball, 9);
        const std::vector<Vector3> upper = {{2, 2, 2}, {-2, 2, 2}, {2, -2, 2}, {-2, -2, 2}};
        const std::vector<Vector3> lower = c.flatBottom
                                               ? std::vector<Vector3>{{2, 2, -2}, {-2, 2, -2}, {2, -2, -2}, {-2, -2, -2}}
                                               : std::vector<Vector3>{{2, 2, -2}, {-2.2, 2, -2.1}, {2, -2.05, -1.9},
                                                                      {-2, -2, -2.1}};
        points.insert(points.end(), upper.begin(), upper.end());
        points.insert(points.end(), lower.begin(), lower.end());
        const int count = static_cast<int>(points.size());
        FastPaths paths;
        paths.flatMost = 0;
        paths.setAsideFrom = 0;
        const FastPathsScope scope(paths);
        PointSearch search;
        ASSERT_TRUE(BuildPointSearch(search, points.data(), count));
        EXPECT_GT(search.reserveCount, c.ball / 10);
        std::vector<int32_t> fastAllow(count, ALLOW_CANDIDATE), plainAllow(count, ALLOW_CANDIDATE);
        ExpectSameQueries(points, search, fastAllow, plainAllow, Directions(5, 40));
        ReleasePointSearch(search);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clouds, PointSearchQueries,
    ::testing::Values(
        QueryCase{"DenseSphere", Shape::Sphere, 8000}, QueryCase{"Ball", Shape::Ball, 5000},
        QueryCase{"LatticeTies", Shape::Lattice, 3000}, QueryCase{"StackedDuplicates", Shape::Duplicates, 2000},
        QueryCase{"FlatFace", Shape::FlatPatch, 6000}, QueryCase{"BoxSurface", Shape::BoxSurface, 3000},
        QueryCase{"DenseCap", Shape::DenseCap, 12000}, QueryCase{"NearlyFlatFace", Shape::NearlyFlatFace, 4000},
        QueryCase{"CutCorner", Shape::CutCorner, 4000}, QueryCase{"Needles", Shape::Needles, 3000},
        QueryCase{"FarSphere", Shape::FarSphere, 6000}, QueryCase{"RoughSphere", Shape::RoughSphere, 6000},
        QueryCase{"Saddle", Shape::Saddle, 4000}, QueryCase{"TinySphere", Shape::Sphere, 4000, 1e-90},
        QueryCase{"HugeLattice", Shape::Lattice, 3000, 1e100},
        QueryCase{"TinyFlatFace", Shape::FlatPatch, 3000, 1e-90}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

class PointSearchPrune : public testing_support::WorkingTableTest {};

// After the prune, the zero direction ties every point, so the lowest
// allowed index answers, even one the prune dropped from the tree.
TEST_F(PointSearchPrune, PrunedPointsStillAnswerTheZeroDirection) {
    // Index 0 lies deep inside the tetrahedron of points 1-4 (off its centre,
    // which lies on the boundary of every cone of the prune).
    std::vector<Vector3> points = {{0.5, 0.2, 0.1}, {3, 3, 3}, {3, -3, -3}, {-3, 3, -3}, {-3, -3, 3}};
    const std::vector<Vector3> more = MakeCloud(Shape::Ball, 400, 7);
    points.insert(points.end(), more.begin(), more.end());
    const int count = static_cast<int>(points.size());

    std::vector<int32_t> fastAllow(count, ALLOW_CANDIDATE);
    for (int i = 1; i <= 4; ++i) fastAllow[i] = ALLOW_CONFIRMED;  // the hull vertices the prune relies on
    std::vector<int32_t> plainAllow = fastAllow;

    PointSearch search;
    ASSERT_TRUE(BuildPointSearch(search, points.data(), count));
    // The start tetrahedron's table as the growth makes it for corners 1, 2, 4, 3
    // (that order faces outward); the k-th triangle lacks the k-th corner.
    const int32_t start[4][6] = {{4, 3, 2, 2, 3, 1}, {3, 4, 1, 3, 2, 0}, {1, 2, 3, 0, 1, 3}, {2, 1, 4, 1, 0, 2}};
    for (const auto& row : start) {
        HullTriangle* t = CreateHullTriangle(row[0], row[1], row[2]);
        for (int k = 0; k < 3; ++k) t->neighbour[k] = row[3 + k];
    }
    ASSERT_TRUE(testing_support::IsClosedAndWired());
    PruneInsideHull(search, Vector3{0, 0, 0});
    bool zeroSearched = false;
    for (int32_t k = 0; k < search.active; ++k) zeroSearched = zeroSearched || search.order[k] == 0;
    ASSERT_FALSE(zeroSearched);  // the prune dropped point 0

    ExpectSameQueries(points, search, fastAllow, plainAllow, Directions(11, 40));
    EXPECT_EQ(SearchStableFarthest(search, Vector3{0, 0, 0}, fastAllow.data(), 1), 0);
    ReleasePointSearch(search);
}

}  // namespace

namespace {
// The octahedron with corners at distance r on the axes, as a wired table over
// the point indices first .. first + 5 (+x, -x, +y, -y, +z, -z), wound outward.
void MakeOctahedron(int32_t first) {
    // Faces by their signs on x, y, z; each lists its corners counter-clockwise from outside.
    int32_t corner[3][2];
    for (int axis = 0; axis < 3; ++axis) {
        corner[axis][0] = first + 2 * axis;      // + side
        corner[axis][1] = first + 2 * axis + 1;  // - side
    }
    std::vector<std::vector<int32_t>> faces;
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz) {
                const int32_t a = corner[0][sx], b = corner[1][sy], c = corner[2][sz];
                // (+,+,+) is wound a, b, c; each sign flip mirrors the winding.
                if ((sx + sy + sz) % 2 == 0) {
                    faces.push_back({a, b, c});
                } else {
                    faces.push_back({a, c, b});
                }
            }
    for (const auto& f : faces) CreateHullTriangle(f[0], f[1], f[2]);
    // Wire every edge to the face that runs it the other way.
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        HullTriangle* t = WorkingTriangles.items[i];
        for (int k = 0; k < 3; ++k) {
            const int32_t p = t->vertex[(k + 1) % 3], q = t->vertex[(k + 2) % 3];
            for (int32_t j = 0; j < WorkingTriangles.count; ++j) {
                const HullTriangle* m = WorkingTriangles.items[j];
                for (int e = 0; e < 3; ++e) {
                    if (m->vertex[e] == q && m->vertex[(e + 1) % 3] == p) t->neighbour[k] = j;
                }
            }
        }
    }
}

// Whether x lies strictly inside the octahedron |x| + |y| + |z| < r, with room to spare.
bool DeepInsideOctahedron(const Vector3& p, double r) {
    return std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) < r * (1.0 - 1e-9);
}
}  // namespace

// A ball around an octahedron's corners, pruned twice: the prune drops only
// points inside the octahedron (most of those: whole nodes, nodes within one
// cone and points one by one), rebuilds the tree once half the points went,
// and the tree then answers every query as the plain scans do.
TEST_F(PointSearchPrune, DropsOnlyInsidePointsAndRebuildsExactly) {
    struct Case {
        const char* name;
        Shape shape;
        double corner;  // the octahedron's size against the unit cloud
    };
    const Case cases[] = {{"ball beyond the corners", Shape::Ball, 1.5},
                          {"ball through the faces", Shape::Ball, 1.0},
                          {"sphere through the faces", Shape::Sphere, 1.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::EmptyWorkingTriangles();
        std::vector<Vector3> points = MakeCloud(c.shape, 6000, 21);
        const int32_t first = static_cast<int32_t>(points.size());
        const double r = c.corner;
        for (const Vector3& v :
             std::vector<Vector3>{{r, 0, 0}, {-r, 0, 0}, {0, r, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}})
            points.push_back(v);
        const int count = static_cast<int>(points.size());
        MakeOctahedron(first);
        ASSERT_TRUE(testing_support::IsClosedAndWired());

        std::vector<int32_t> fastAllow(count, ALLOW_CANDIDATE);
        for (int i = first; i < count; ++i) fastAllow[i] = ALLOW_CONFIRMED;
        std::vector<int32_t> plainAllow = fastAllow;

        // The prune alone: nothing set aside before it.
        const FastPathsScope scope(CurrentFastPathsWith(&FastPaths::setAsideFrom, INT32_MAX));
        PointSearch search;
        ASSERT_TRUE(BuildPointSearch(search, points.data(), count));
        const int32_t built = search.built;
        // An off-centre centre, as the growth's mean of the start corners is.
        PruneInsideHull(search, Vector3{0.05, -0.03, 0.02});
        PruneInsideHull(search, Vector3{0.05, -0.03, 0.02});  // nothing more to drop

        std::vector<int> searched(count, 0);
        for (int32_t k = 0; k < search.active; ++k) ++searched[search.order[k]];
        int dropped = 0, inside = 0;
        for (int i = 0; i < count; ++i) {
            ASSERT_LE(searched[i], 1) << "point " << i << " listed twice";
            if (DeepInsideOctahedron(points[i], r)) ++inside;
            if (searched[i] == 0) {
                ++dropped;
                ASSERT_TRUE(DeepInsideOctahedron(points[i], r)) << "point " << i << " outside the hull was dropped";
            }
        }
        // Only a thin layer under the faces (the margin) and near the cones' sides may stay.
        EXPECT_GT(dropped, inside * 0.99);
        if (dropped * 2 > built) {
            EXPECT_LT(search.built, built) << "no rebuild after half the points went";
        }

        ExpectSameQueries(points, search, fastAllow, plainAllow, Directions(23, 80));
        ReleasePointSearch(search);
    }
}

// The accelerated merge pass and extreme-point searches must give exactly the
// hull of the straightforward ones: every BuildHull output compared byte for
// byte with FastPaths::reference set and cleared, over clouds chosen to reach
// every branch of the fast paths (ties, duplicates, degenerate and extreme
// coordinates, every option form).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hullsmith/HullBuilder.h"
#include "base/Threads.h"
#include "search/PointSearch.h"
#include "base/FastPaths.h"
#include "base/Vector3.h"
#include "base/WideLanes.h"

namespace hullsmith {
namespace {

struct Cloud {
    std::string name;
    std::vector<double> xyz;
};

struct Result {
    HullResultCode code = HULL_FAIL;
    bool polygons = false;
    uint32_t faces = 0;
    std::vector<double> vertices;
    std::vector<uint32_t> indices;
};

Result Build(const HullRequest& request, bool reference, int32_t flatMost = FastPaths().flatMost,
             int32_t setAsideFrom = FastPaths().setAsideFrom, bool wideLanes = true, int jobs = 0,
             int32_t treeFrom = FastPaths().treeFrom, int32_t cachedLiveMost = FastPaths().cachedLiveMost) {
    FastPaths paths = CurrentFastPaths();
    paths.reference = reference;
    paths.flatMost = flatMost;
    paths.setAsideFrom = setAsideFrom;
    paths.wideLanes = wideLanes;
    paths.forcedJobs = jobs;
    paths.treeFrom = treeFrom;
    paths.cachedLiveMost = cachedLiveMost;
    const FastPathsScope scope(paths);
    HullOutput out;
    Result r;
    r.code = HullBuilder().BuildHull(request, out);
    if (r.code == HULL_OK) {
        r.polygons = out.mPolygons;
        r.faces = out.mFaceCount;
        r.vertices.assign(out.mVertexData, out.mVertexData + 3 * static_cast<size_t>(out.mVertexCount));
        r.indices.assign(out.mIndexData, out.mIndexData + out.mIndexCount);
        std::free(out.mVertexData);
        std::free(out.mIndexData);
    }
    return r;
}

// Byte equality (so -0.0 and 0.0, or two NaNs, are told apart).
bool SameBytes(const Result& a, const Result& b) {
    return a.code == b.code && a.polygons == b.polygons && a.faces == b.faces &&
           a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
           (a.vertices.empty() ||
            std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(double)) == 0);
}

void ExpectSameHull(const Cloud& cloud, uint32_t flags, int32_t limit, double skin, double epsilon) {
    HullRequest request;
    request.mFlags = flags;
    request.mPointCount = static_cast<uint32_t>(cloud.xyz.size() / 3);
    request.mPoints = cloud.xyz.data();
    request.mPointStride = 24;
    request.mMergeEpsilon = epsilon;
    request.mSkinWidth = skin;
    request.mMaxVertices = limit;
    const Result reference = Build(request, true);
    // The searches as they run, with the tree alone (and points set aside
    // inside the diagonal extremes' hull, which the clouds here are
    // too small for otherwise), the same with the steps that large clouds
    // split over threads split in three, and with the side-by-side scans
    // alone (which the clouds here are mostly small enough for anyway) in
    // two-wide lanes only (where the processor has wider ones), and the tree
    // from four points on with the growth reading every triangle itself.
    const FastPaths plain;
    const struct {
        const char* name;
        int32_t flatMost;
        int32_t setAsideFrom;
        bool wideLanes;
        int jobs;
        int32_t treeFrom;
        int32_t cachedLiveMost;
    } paths[] = {{"fast", plain.flatMost, plain.setAsideFrom, true, 0, plain.treeFrom, plain.cachedLiveMost},
                 {"tree", 0, 0, true, 0, plain.treeFrom, plain.cachedLiveMost},
                 {"tree, split in three jobs", 0, 0, true, 3, plain.treeFrom, plain.cachedLiveMost},
                 {"flat, narrow lanes", INT32_MAX, INT32_MAX, false, 0, plain.treeFrom, plain.cachedLiveMost},
                 {"tree on small clouds, no cached triangles", 0, 0, true, 0, 4, 0}};
    for (const auto& path : paths) {
        const Result fast = Build(request, false, path.flatMost, path.setAsideFrom, path.wideLanes, path.jobs,
                                  path.treeFrom, path.cachedLiveMost);
        EXPECT_TRUE(SameBytes(fast, reference))
            << cloud.name << ": flags " << flags << ", limit " << limit << ", skin " << skin << ", epsilon "
            << epsilon << " (" << path.name << " " << fast.vertices.size() / 3 << " vertices, code " << fast.code
            << "; reference " << reference.vertices.size() / 3 << ", code " << reference.code << ")";
    }
}

std::vector<double> Random(uint32_t n, uint64_t seed, int kind, double scale = 1.0, double offset = 0.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> xyz;
    while (xyz.size() < 3 * static_cast<size_t>(n)) {
        double p[3];
        for (double& c : p) c = kind >= 2 ? normal(rng) : uniform(rng);
        const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (kind == 1 && r2 > 1.0) continue;  // ball
        if (kind == 2) {                      // sphere
            const double inv = 1.0 / std::sqrt(r2);
            for (double& c : p) c *= inv;
        }
        for (double c : p) xyz.push_back(c * scale + offset);
    }
    return xyz;
}

// Integer lattice points: dot products tie everywhere.
std::vector<double> Lattice(int side) {
    std::vector<double> xyz;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            for (int k = 0; k < side; ++k) xyz.insert(xyz.end(), {double(i), double(j), double(k)});
    return xyz;
}

// Every point of a small cloud repeated, some copies nudged below the merge epsilon.
std::vector<double> DuplicateHeavy(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> nudge(-4e-4, 4e-4);
    const std::vector<double> base = Random(150, seed, 2);
    std::vector<double> xyz;
    for (int copy = 0; copy < 6; ++copy) {
        for (size_t i = 0; i < base.size(); ++i) xyz.push_back(base[i] + (copy % 2 == 1 ? nudge(rng) : 0.0));
    }
    return xyz;
}

// Points on a box's surface with one coordinate exactly +-side (random
// faces): the growth's normals of the flat faces lie exactly along the
// axes, where every point of a face ties.
std::vector<double> BoxSurface(uint32_t n, uint64_t seed, double side) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> face(0, 5);
    std::vector<double> xyz;
    for (uint32_t i = 0; i < n; ++i) {
        double p[3] = {uniform(rng) * side, uniform(rng) * side, uniform(rng) * side};
        const int f = face(rng);
        p[f % 3] = f < 3 ? side : -side;
        xyz.insert(xyz.end(), p, p + 3);
    }
    return xyz;
}

std::vector<Cloud> Clouds() {
    std::vector<Cloud> clouds = {
        {"cube", Random(1500, 1, 0)},
        {"ball", Random(1500, 2, 1)},
        {"sphere", Random(1200, 3, 2)},
        {"gaussian", Random(1500, 4, 3)},
        {"small sphere", Random(70, 5, 2)},
        {"lattice", Lattice(7)},
        {"box surface", BoxSurface(1500, 12, 1.5)},
        {"duplicate heavy", DuplicateHeavy(6)},
        {"far from the origin", Random(800, 7, 2, 1.0, 1e6)},
        {"huge", Random(600, 8, 2, 1e120)},
        {"beyond the tree's range", Random(300, 9, 2, 1e200)},
        {"tiny", Random(600, 10, 2, 1e-200)},
    };
    // A flat square of points and a line: boxes from the clean-up.
    std::vector<double> flat, line;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) flat.insert(flat.end(), {double(i), double(j), 3.0});
    for (int i = 0; i < 100; ++i) line.insert(line.end(), {0.1 * i, 0.2 * i, -0.05 * i});
    clouds.push_back({"flat", flat});
    clouds.push_back({"line", line});
    // A cube's corners inside a dense sphere's points, listed first: ties between
    // corners and the cone test's rejections on the smooth part.
    std::vector<double> mixed = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    const std::vector<double> sphere = Random(1000, 11, 2, 1.2);
    mixed.insert(mixed.end(), sphere.begin(), sphere.end());
    clouds.push_back({"corners and sphere", mixed});
    return clouds;
}

TEST(FastPathDifferential, EveryCloudLimitAndForm) {
    constexpr double kMergeEpsilon = 0.0010000000474974513;
    const uint32_t forms[] = {HULL_TRIANGLES, 0u, HULL_TRIANGLES | HULL_REVERSE_ORDER};
    for (const Cloud& cloud : Clouds()) {
        for (int32_t limit : {0, 256, 16, 5}) ExpectSameHull(cloud, HULL_TRIANGLES, limit, 0.0, kMergeEpsilon);
        for (uint32_t form : forms) ExpectSameHull(cloud, form | HULL_SKIN_WIDTH, 64, -0.05, kMergeEpsilon);
        ExpectSameHull(cloud, HULL_TRIANGLES | HULL_REVERSE_ORDER, 32, 0.0, kMergeEpsilon);
    }
}

// Clouds large enough for several prunes and rebuilds of the point tree, at
// vertex limits on either side of the prune schedule's choices (a limit that
// leaves too few steps after a prune skips it; a prune that drops little
// puts the next one off): a ball, whose prunes drop much, a noisy shell,
// whose prunes drop little, a cube, and a box's surface (exact ties).
TEST(FastPathDifferential, PruneScheduleAndRebuilds) {
    std::vector<double> shell = Random(6000, 17, 2);
    std::mt19937_64 rng(18);
    std::uniform_real_distribution<double> depth(0.97, 1.0);
    for (size_t i = 0; i < shell.size(); i += 3) {
        const double d = depth(rng);
        for (int k = 0; k < 3; ++k) shell[i + k] *= d;
    }
    const Cloud clouds[] = {{"ball", Random(8000, 19, 1)},
                            {"shell", shell},
                            {"cube", Random(8000, 20, 0)},
                            {"box surface", BoxSurface(4000, 21, 0.75)},
                            // Set aside and pruned with margins of its size, not of its offset.
                            {"ball far from the origin", Random(8000, 22, 1, 1.0, 1e10)}};
    for (const Cloud& cloud : clouds) {
        for (int32_t limit : {0, 8, 9, 15, 24, 33, 100}) {
            ExpectSameHull(cloud, HULL_TRIANGLES, limit, 0.0, 0.0010000000474974513);
        }
    }
}

TEST(FastPathDifferential, CarvedHulls) {
    const std::vector<Cloud> clouds = Clouds();
    for (size_t c = 0; c < 6; ++c) {
        for (double skin : {0.01, 0.2}) {
            ExpectSameHull(clouds[c], HULL_TRIANGLES | HULL_SKIN_WIDTH, 256, skin, 0.0010000000474974513);
            ExpectSameHull(clouds[c], HULL_SKIN_WIDTH, 12, skin, 0.0010000000474974513);
        }
    }
}

// The merge pass over epsilons the grid must refuse or treat specially.
TEST(FastPathDifferential, MergeEpsilons) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Cloud clouds[] = {{"duplicate heavy", DuplicateHeavy(12)},
                            {"lattice", Lattice(5)},
                            {"far from the origin", Random(400, 13, 0, 1.0, 1e9)},
                            {"ball", Random(500, 14, 1)}};
    for (const Cloud& cloud : clouds) {
        for (double epsilon : {0.0, -0.0, -1.0, nan, inf, -inf, 1e-300, 1e-12, 0.05, 0.26, 2.0, 1e300,
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
            ExpectSameHull(cloud, HULL_TRIANGLES, 0, 0.0, epsilon);
        }
    }
}

// CleanPoints on its own, with and without normalisation, at odd strides and
// with coordinates the grid cannot take (non-finite, beyond 1e300).
TEST(FastPathDifferential, CleanPointsAlone) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> base = DuplicateHeavy(15);
    std::vector<std::vector<double>> inputs = {base, Lattice(4)};
    std::vector<double> hostile = base;
    hostile[7] = inf;
    hostile[20] = std::numeric_limits<double>::quiet_NaN();
    inputs.push_back(hostile);
    std::vector<double> enormous = Random(200, 16, 0, 1e305);
    inputs.push_back(enormous);
    for (const std::vector<double>& xyz : inputs) {
        for (uint32_t stride : {24u, 32u}) {
            const uint32_t count = static_cast<uint32_t>(xyz.size() * sizeof(double) / stride);
            for (double epsilon : {0.0010000000474974513, 0.1, 1e-9, inf}) {
                for (bool normalise : {true, false}) {
                    std::vector<Vector3> out[2];
                    uint32_t kept[2] = {0, 0};
                    Vector3 scale[2] = {{0, 0, 0}, {0, 0, 0}};
                    bool ok[2];
                    for (int reference = 0; reference < 2; ++reference) {
                        const FastPathsScope use(CurrentFastPathsWith(&FastPaths::reference, reference == 1));
                        out[reference].assign(count > 8 ? count : 8, Vector3{0, 0, 0});
                        ok[reference] = HullBuilder().CleanPoints(count, xyz.data(), stride, kept[reference],
                                                                   out[reference].data(), epsilon,
                                                                   normalise ? &scale[reference] : nullptr);
                    }
                    ASSERT_EQ(ok[0], ok[1]);
                    ASSERT_EQ(kept[0], kept[1]) << "stride " << stride << " epsilon " << epsilon;
                    EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), kept[0] * sizeof(Vector3)))
                        << "stride " << stride << " epsilon " << epsilon << " normalise " << normalise;
                    EXPECT_EQ(0, std::memcmp(&scale[0], &scale[1], sizeof(Vector3)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace hullsmith

namespace hullsmith {
namespace {

// CleanPoints with the reference switch set and cleared: same kept points, byte for byte.
void ExpectSameCleanUp(const std::string& name, const std::vector<double>& xyz, double epsilon, bool normalise) {
    const uint32_t count = static_cast<uint32_t>(xyz.size() / 3);
    std::vector<Vector3> out[2];
    uint32_t kept[2] = {0, 0};
    Vector3 scale[2] = {{0, 0, 0}, {0, 0, 0}};
    for (int reference = 0; reference < 2; ++reference) {
        const FastPathsScope use(CurrentFastPathsWith(&FastPaths::reference, reference == 1));
        out[reference].assign(count > 8 ? count : 8, Vector3{0, 0, 0});
        ASSERT_TRUE(HullBuilder().CleanPoints(count, xyz.data(), 24, kept[reference], out[reference].data(), epsilon,
                                              normalise ? &scale[reference] : nullptr));
    }
    ASSERT_EQ(kept[0], kept[1]) << name << ", epsilon " << epsilon << ", normalise " << normalise;
    EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), kept[0] * sizeof(Vector3)))
        << name << ", epsilon " << epsilon << ", normalise " << normalise;
}

// Points on the grid's cell borders (cells of four epsilons from the low
// corner) with partners just inside epsilon, at exactly epsilon (not near)
// and across a border, in a shuffled order.
std::vector<double> CellBorders(double epsilon, uint64_t seed) {
    std::vector<std::vector<double>> points;
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 30; ++j) {
            for (int k = 0; k < 3; ++k) {
                const double p[3] = {4 * epsilon * i, 4 * epsilon * j, 4 * epsilon * 70 * k};
                const double inside = epsilon * (1.0 - 1.0 / 1073741824.0);
                points.push_back({p[0], p[1], p[2]});
                points.push_back({p[0] + inside, p[1], p[2]});
                points.push_back({p[0], p[1] + epsilon, p[2]});
                points.push_back({p[0], p[1], p[2] - inside});
            }
        }
    }
    std::mt19937_64 rng(seed);
    std::shuffle(points.begin(), points.end(), rng);
    std::vector<double> xyz;
    for (const std::vector<double>& p : points) xyz.insert(xyz.end(), p.begin(), p.end());
    return xyz;
}

// Copies of a cloud nudged by up to 0.9 epsilon, nearer or farther from the
// centre: many replacements, often into a neighbour cell.
std::vector<double> NudgedCopies(uint32_t base, int copies, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> nudge(-0.9 * epsilon, 0.9 * epsilon);
    const std::vector<double> cloud = Random(base, seed, 1);
    std::vector<double> xyz;
    for (int copy = 0; copy < copies; ++copy) {
        for (double c : cloud) xyz.push_back(c + nudge(rng));
    }
    return xyz;
}

// Random points, each with a partner met later that lies just inside, at or
// just beyond epsilon on one axis (and well inside on the others): partners
// at every offset within the cells, so that the grid's position tags meet
// every difference up to their limit.
std::vector<double> PartnersAtReach(uint32_t n, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double offsets[] = {epsilon * (1.0 - 1e-9), epsilon, epsilon * (1.0 + 1e-9), epsilon * 0.75};
    std::vector<double> first, second;
    for (uint32_t i = 0; i < n; ++i) {
        const double p[3] = {unit(rng), unit(rng), unit(rng)};
        const int axis = static_cast<int>(i % 3);
        const double offset = offsets[(i / 3) % 4] * (i % 2 == 0 ? 1.0 : -1.0);
        first.insert(first.end(), p, p + 3);
        for (int a = 0; a < 3; ++a) second.push_back(p[a] + (a == axis ? offset : 0.3 * epsilon * unit(rng)));
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The packed grid's edges: cell borders, replacements across cells, the
// epsilons around which cell key and point number stop fitting 63 bits
// (3.9e-6 and 3.7e-6 for the nudged copies), and a cloud whose clean-up box
// does not hold it (every x beyond FLT_MAX).
void CheckMergeGridEdges() {
    for (double epsilon : {0.0009765625, 1e-5, 3.9e-6, 3.7e-6, 1.2e-7, 1.1e-7}) {
        for (bool normalise : {true, false}) {
            ExpectSameCleanUp("cell borders", CellBorders(epsilon, 21), epsilon, normalise);
            ExpectSameCleanUp("nudged copies", NudgedCopies(1000, 6, normalise ? 2 * epsilon : epsilon, 22), epsilon,
                              normalise);
            ExpectSameCleanUp("partners at the reach", PartnersAtReach(3000, epsilon, 24),
                              epsilon, normalise);
        }
    }
    std::vector<double> beyond = Random(3000, 23, 0);
    for (size_t i = 0; i < beyond.size(); i += 3) beyond[i] = 1e39 + 1e38 * beyond[i];
    for (bool normalise : {true, false}) ExpectSameCleanUp("beyond FLT_MAX", beyond, 0.0010000000474974513, normalise);
}

TEST(FastPathDifferential, MergeGridEdges) {
    const FastPathsScope grid(CurrentFastPathsWith(&FastPaths::pairsFrom, UINT32_MAX));
    CheckMergeGridEdges();
}

// Epsilons far below the cloud's width and clouds far from the origin for
// their size (map coordinates): the grid's cells are numbered from the
// clean-up box's corner, and widened beyond four epsilons where 2^40 of
// those would not span the box, so these take a grid too; the near pairs
// where their positions fit, else a grid.
TEST(FastPathDifferential, MergeGridAtEveryEpsilonAndOffset) {
    // (2.2e-13 makes cells of just over four epsilons on the unit cloud; 1e-8 at 1e6 needs cells of four.)
    for (double offset : {0.0, 1e6, 1e10, -3e15}) {
        for (double epsilon : {1e-3, 1e-8, 2.2e-13, 1e-13, 2e-16, 1e-300}) {
            std::vector<double> partners = PartnersAtReach(2000, epsilon, 25);
            std::vector<double> borders = CellBorders(epsilon, 26);
            for (double& c : partners) c += offset;
            for (double& c : borders) c += offset;
            for (bool normalise : {true, false}) {
                for (uint32_t pairsFrom : {0u, UINT32_MAX}) {
                    const FastPathsScope use(CurrentFastPathsWith(&FastPaths::pairsFrom, pairsFrom));
                    const std::string at = " at " + std::to_string(offset) + (pairsFrom == 0 ? ", pairs" : ", grid");
                    ExpectSameCleanUp("partners at the reach" + at, partners, epsilon, normalise);
                    ExpectSameCleanUp("cell borders" + at, borders, epsilon, normalise);
                }
            }
        }
    }
}

// Random points, each with a partner met later that lies just inside, at or
// just beyond epsilon on two axes at once (and well inside on the third):
// partners across the sides and the corners of the marking's squares.
std::vector<double> PartnersAcrossCorners(uint32_t n, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double offsets[] = {epsilon * (1.0 - 1e-9), epsilon, epsilon * 0.99, epsilon * 0.5};
    std::vector<double> first, second;
    for (uint32_t i = 0; i < n; ++i) {
        const double p[3] = {unit(rng), unit(rng), unit(rng)};
        const int skip = static_cast<int>(i % 3);
        first.insert(first.end(), p, p + 3);
        for (int a = 0; a < 3; ++a) {
            const double sign = ((i >> a) & 1) != 0 ? 1.0 : -1.0;
            second.push_back(p[a] + (a == skip ? 0.3 * epsilon * unit(rng) : sign * offsets[(i / 3 + a) % 4]));
        }
    }
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Pairs just within epsilon of each other across the sides and corners of
// the near-pairs sweep's squares (16 epsilons wide from the box's low
// corner), one pair at every other corner, in each of the eight directions
// in turn, each after ten scattered points: a point near a side stands in
// the neighbouring column too, and a wrong move or place there loses or
// doubles the pair. In the unit cube, its corners listed first, so that
// normalising changes nothing.
std::vector<double> PartnersAcrossSquares(double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> xyz = {0, 0, 0, 1, 1, 1};
    const double square = 16 * epsilon;
    int turn = 0;
    for (int a = 1; a * square < 0.95; a += 2) {
        for (int b = 1; b * square < 0.95; b += 2, ++turn) {
            const int dx = turn % 3 - 1, dy = (turn / 3) % 3 - 1;
            if (dx == 0 && dy == 0) continue;
            for (int scattered = 0; scattered < 30; ++scattered) xyz.push_back(unit(rng));
            // Off the corner along an axis the pair does not cross.
            const double x = a * square + (dx == 0 ? 4 * epsilon : -dx * 0.45 * epsilon);
            const double y = b * square + (dy == 0 ? 4 * epsilon : -dy * 0.45 * epsilon);
            const double z = unit(rng);
            const double step = epsilon * (0.9 + 0.0999 * unit(rng));
            xyz.insert(xyz.end(), {x, y, z, x + dx * step, y + dy * step, z + 0.2 * epsilon * unit(rng)});
        }
    }
    return xyz;
}

// A dense core in a sparse cloud: most points alone, a few thousand close
// together, some of them closer than epsilon in runs along every axis.
std::vector<double> DenseCore(uint32_t n, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> xyz = Random(n, seed, 0);
    for (uint32_t i = 0; i < n / 4; ++i) {
        for (int a = 0; a < 3; ++a) xyz.push_back(0.5 + 20 * epsilon * normal(rng));
    }
    return xyz;
}

// CleanPoints from the near pairs and on the packed grid: same kept points,
// byte for byte (for clouds too large for the linear search), in one sweep
// and in slabs.
void ExpectSameFromPairs(const std::string& name, const std::vector<double>& xyz, double epsilon) {
    const uint32_t count = static_cast<uint32_t>(xyz.size() / 3);
    std::vector<Vector3> out[2];
    uint32_t kept[2] = {0, 0};
    Vector3 scale;
    for (int jobs : {1, 3}) {
        for (int pairs = 0; pairs < 2; ++pairs) {
            FastPaths paths = CurrentFastPaths();
            paths.pairsFrom = pairs == 1 ? 0 : UINT32_MAX;
            paths.forcedJobs = jobs;
            const FastPathsScope use(paths);
            out[pairs].assign(count > 8 ? count : 8, Vector3{0, 0, 0});
            ASSERT_TRUE(
                HullBuilder().CleanPoints(count, xyz.data(), 24, kept[pairs], out[pairs].data(), epsilon, &scale));
        }
        ASSERT_EQ(kept[0], kept[1]) << name << ", " << jobs << " jobs";
        EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), kept[0] * sizeof(Vector3)))
            << name << ", " << jobs << " jobs";
    }
}

// The merge pass from the near pairs (on every cloud of the grid's edges,
// and on clouds with partners across the sweep's squares and a dense core)
// gives the linear search's kept points; on clouds too large for the linear
// search, the packed grid's, on a sparse cloud and on a sphere whose points
// nearly all have a partner.
TEST(FastPathDifferential, MergeFromNearPairs) {
    const FastPathsScope always(CurrentFastPathsWith(&FastPaths::pairsFrom, 0));
    CheckMergeGridEdges();
    constexpr double kEpsilon = 0.0010000000474974513;
    for (bool normalise : {true, false}) {
        // The clouds span 1 (partners across corners) and 2 (the others): in
        // normalised units their offsets halve.
        const double wide = normalise ? 2 * kEpsilon : kEpsilon;
        ExpectSameCleanUp("partners across corners", PartnersAcrossCorners(4000, kEpsilon, 31), kEpsilon, normalise);
        ExpectSameCleanUp("partners across squares", PartnersAcrossSquares(kEpsilon, 30), kEpsilon, normalise);
        ExpectSameCleanUp("dense core", DenseCore(8000, wide, 32), kEpsilon, normalise);
        ExpectSameCleanUp("duplicate heavy", DuplicateHeavy(33), kEpsilon, normalise);
        ExpectSameCleanUp("nudged copies", NudgedCopies(2000, 6, wide, 34), kEpsilon, normalise);
        // Thousands of copies of one point, swept first (lowest x), then
        // points with partners: the sweep gives up past its budget of pair
        // tests, before it reaches the partners.
        std::vector<double> crowd = PartnersAcrossCorners(1000, kEpsilon, 37);
        for (int copy = 0; copy < 3000; ++copy) crowd.insert(crowd.end(), {-1.0, -0.5, 0.125});
        ExpectSameCleanUp("a crowd of copies", crowd, kEpsilon, normalise);
        // Exact copies few enough for the pairs, some with a zero of the
        // other sign (near each other, other bytes), after the first points.
        std::vector<double> copies = PartnersAcrossCorners(1500, kEpsilon, 38);
        for (int copy = 0; copy < 3; ++copy) {
            for (size_t i = 0; i < 900; i += 3) {
                copies.insert(copies.end(), {copies[i], copies[i + 1], copies[i + 2]});
                if (i % 9 == 0) copies.insert(copies.end(), {copy % 2 == 0 ? 0.0 : -0.0, copies[i + 1], 0.5});
            }
        }
        ExpectSameCleanUp("exact copies", copies, kEpsilon, normalise);
    }
    ExpectSameFromPairs("sparse cloud with a dense core", DenseCore(80000, 2 * kEpsilon, 36), kEpsilon);
    ExpectSameFromPairs("dense sphere", Random(70000, 35, 2), 0.01);
    // Six points close together around each of many (two and a half pairs
    // a point): the sweep stops past two pairs a point.
    ExpectSameFromPairs("tight clusters", NudgedCopies(30000, 6, 0.3 * kEpsilon, 39), kEpsilon);
    // Large enough for the pass to fetch the partners' slots ahead.
    ExpectSameFromPairs("large sphere", Random(300000, 40, 2), kEpsilon);
}

// The near pairs split into slabs of rows, each swept on its own thread,
// give the linear search's kept points: on clouds whose slab borders cut
// through partners, through a dense core, through a crowd that exhausts the
// budget, and on clouds the split does not suit (one row; two rows whose
// points all lie near the border, so that the context copies would exceed
// their room), where it hands over to the single sweep.
TEST(FastPathDifferential, NearPairsInSlabs) {
    constexpr double kEpsilon = 0.0010000000474974513;
    std::vector<double> crowd = PartnersAcrossCorners(2000, kEpsilon, 41);
    for (int copy = 0; copy < 3000; ++copy) crowd.insert(crowd.end(), {0.5, 0.5, 0.125});
    std::vector<double> oneRow = Random(5000, 42, 0);
    for (size_t i = 0; i < oneRow.size(); i += 3) oneRow[i] = 0.25;
    // x at the high side of the first row's squares or in the second row.
    std::vector<double> twoRows = Random(6000, 43, 0);
    for (size_t i = 0; i < twoRows.size(); i += 3) twoRows[i] = (i / 3) % 2 == 0 ? 0.1279 : 0.13;
    twoRows.insert(twoRows.end(), {0.0, 0.0, 0.0});
    const struct {
        const char* name;
        std::vector<double> xyz;
    } clouds[] = {
        {"partners across corners", PartnersAcrossCorners(8000, kEpsilon, 44)},
        {"partners across squares", PartnersAcrossSquares(kEpsilon, 47)},
        {"dense core", DenseCore(12000, 2 * kEpsilon, 45)},
        {"nudged copies", NudgedCopies(2000, 6, 2 * kEpsilon, 46)},
        {"a crowd of copies", crowd},
        {"one row", oneRow},
        {"two rows at the border", twoRows},
    };
    const FastPathsScope always(CurrentFastPathsWith(&FastPaths::pairsFrom, 0));
    for (const auto& cloud : clouds) {
        for (int slabs : {2, 3, 4}) {
            const FastPathsScope split(CurrentFastPathsWith(&FastPaths::forcedJobs, slabs));
            for (bool normalise : {true, false}) {
                ExpectSameCleanUp(cloud.name + std::string(", ") + std::to_string(slabs) + " slabs", cloud.xyz,
                                  kEpsilon, normalise);
            }
        }
    }
    const FastPathsScope split(CurrentFastPathsWith(&FastPaths::forcedJobs, 3));
    CheckMergeGridEdges();
}

// Dense curves and clusters in a unit cube (its corners (0, 0, 0) and
// (1, 1, 1) listed first, so that normalising changes no coordinate), with
// steps and spreads in units of the merge epsilon: where each newcomer lies
// within epsilon of the last and farther from the centre, a kept point that
// every newcomer replaced would walk the whole curve. Among 8,000 scattered
// points, which leave the marking few enough points that may merge to pay.
std::vector<double> InUnitCube(const std::vector<double>& curve) {
    std::vector<double> xyz = {0, 0, 0, 1, 1, 1};
    const std::vector<double> scattered = Random(8000, 50, 0, 0.5, 0.5);
    xyz.insert(xyz.end(), scattered.begin(), scattered.end());
    xyz.insert(xyz.end(), curve.begin(), curve.end());
    return xyz;
}

// A spiral outwards from the middle, turning about z and rising: steps of
// 0.3 epsilon along it.
std::vector<double> Spiral(uint32_t n, double epsilon) {
    std::vector<double> xyz;
    double angle = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double radius = 20 * epsilon + 0.05 * epsilon * i;
        xyz.insert(xyz.end(), {0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle), 0.5 + 0.1 * epsilon * i});
        angle += 0.3 * epsilon / radius;
    }
    return InUnitCube(xyz);
}

// A straight chain from the middle outwards, steps of 0.55 epsilon on x and
// 0.2 on y and z.
std::vector<double> Chain(uint32_t n, double epsilon) {
    std::vector<double> xyz;
    for (uint32_t i = 0; i < n; ++i) xyz.insert(xyz.end(), {0.5 + 0.55 * epsilon * i, 0.5 + 0.2 * epsilon * i, 0.5 - 0.2 * epsilon * i});
    return InUnitCube(xyz);
}

// A random walk with steps of 0.2 to 0.9 epsilon on each axis.
std::vector<double> Walk(uint32_t n, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> step(0.2 * epsilon, 0.9 * epsilon);
    std::bernoulli_distribution back(0.4);
    std::vector<double> xyz;
    double p[3] = {0.5, 0.5, 0.5};
    for (uint32_t i = 0; i < n; ++i) {
        for (double& c : p) c += back(rng) ? -step(rng) : step(rng);
        xyz.insert(xyz.end(), p, p + 3);
    }
    return InUnitCube(xyz);
}

// Clusters a few epsilons wide.
std::vector<double> Clusters(uint32_t clusters, uint32_t each, double epsilon, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.1, 0.9);
    std::normal_distribution<double> spread(0.0, 2 * epsilon);
    std::vector<double> centres, xyz;
    for (uint32_t c = 0; c < clusters; ++c) centres.insert(centres.end(), {unit(rng), unit(rng), unit(rng)});
    // Interleaved, so that each cluster's points arrive among the others'.
    for (uint32_t i = 0; i < each; ++i) {
        for (uint32_t c = 0; c < clusters; ++c) {
            for (int a = 0; a < 3; ++a) xyz.push_back(centres[3 * c + a] + spread(rng));
        }
    }
    return InUnitCube(xyz);
}

// The first input point (of count, read at 24 bytes) that lies within
// epsilon of no kept point on some axis, or -1.
int64_t FirstPointLeftBehind(const std::vector<double>& xyz, const std::vector<Vector3>& kept, double epsilon) {
    std::vector<Vector3> byX(kept);
    std::sort(byX.begin(), byX.end(), [](const Vector3& a, const Vector3& b) { return a.x < b.x; });
    for (size_t i = 0; i < xyz.size() / 3; ++i) {
        const Vector3 q = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        auto k = std::lower_bound(byX.begin(), byX.end(), q.x - 2 * epsilon,
                                  [](const Vector3& a, double x) { return a.x < x; });
        bool near = false;
        for (; k != byX.end() && k->x < q.x + 2 * epsilon && !near; ++k) {
            near = std::fabs(k->x - q.x) < epsilon && std::fabs(k->y - q.y) < epsilon && std::fabs(k->z - q.z) < epsilon;
        }
        if (!near) return static_cast<int64_t>(i);
    }
    return -1;
}

// After the merge every input point lies within epsilon of a kept point on
// every axis, on dense curves and clusters, and every fast path keeps the
// linear search's points byte for byte: the packed grid, the plain grid (at
// an epsilon too small for the packed one), and the pass from the near
// pairs, in one sweep and split in slabs.
TEST(FastPathDifferential, MergeLeavesEveryPointNearAKeptOne) {
    const struct {
        const char* name;
        bool reference;
        uint32_t pairsFrom;
        int jobs;
    } paths[] = {{"linear", true, UINT32_MAX, 0},
                 {"grid", false, UINT32_MAX, 0},
                 {"near pairs", false, 0, 1},
                 {"near pairs, in three slabs", false, 0, 3}};
    for (double epsilon : {0.0010000000474974513, 1e-5, 1e-7}) {
        const struct {
            const char* name;
            std::vector<double> xyz;
        } clouds[] = {{"spiral", Spiral(2000, epsilon)},
                      {"chain", Chain(600, epsilon)},
                      {"random walk", Walk(2000, epsilon, 51)},
                      {"clusters", Clusters(30, 60, epsilon, 52)}};
        for (const auto& cloud : clouds) {
            const uint32_t count = static_cast<uint32_t>(cloud.xyz.size() / 3);
            std::vector<Vector3> linear;
            for (const auto& path : paths) {
                SCOPED_TRACE(testing::Message() << cloud.name << ", epsilon " << epsilon << ", " << path.name);
                FastPaths settings;
                settings.reference = path.reference;
                settings.pairsFrom = path.pairsFrom;
                settings.forcedJobs = path.jobs;
                const FastPathsScope use(settings);
                std::vector<Vector3> out(count);
                uint32_t kept = 0;
                Vector3 scale;
                ASSERT_TRUE(HullBuilder().CleanPoints(count, cloud.xyz.data(), 24, kept, out.data(), epsilon, &scale));
                out.resize(kept);
                EXPECT_EQ(-1, FirstPointLeftBehind(cloud.xyz, out, epsilon));
                if (path.reference) {
                    linear = out;
                } else {
                    ASSERT_EQ(linear.size(), out.size());
                    EXPECT_EQ(0, std::memcmp(linear.data(), out.data(), kept * sizeof(Vector3)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace hullsmith

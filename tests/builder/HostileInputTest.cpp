// BuildHull on input meant to break it: values that are not numbers,
// infinities, extreme and denormal magnitudes, signed zeros, strides that
// overlap or leave gaps, counts beyond the int range, and clouds snapped to
// coarse grids (duplicates, collinear and coplanar sets, exact ties). Every
// case must end in a clean HULL_FAIL with the output untouched, or in a sound
// hull: the checks are the fuzzer's (fuzz/BuildHullCase.h). The seed corpus
// of the BuildHull fuzzer, with every finding it ever made, is replayed too.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/BuildHullCase.h"
#include "hullsmith/HullBuilder.h"

using namespace hullsmith;
using hullsmith::fuzzing::BuildHullCase;
using hullsmith::fuzzing::CheckBuildHullCase;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();

struct Point {
    double x, y, z;
};

std::vector<Point> Cube(double lo, double hi) {
    std::vector<Point> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
    return c;
}

std::vector<Point> Grid(int n, double step, double offset, bool flat = false) {
    std::vector<Point> g;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < (flat ? 1 : n); ++k) g.push_back({offset + i * step, offset + j * step, offset + k * step});
    return g;
}

std::vector<Point> Sphere(int n, double radius) {
    std::vector<Point> s;
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - (2.0 * i + 1.0) / n;
        const double r = std::sqrt(1.0 - z * z), a = 2.399963229728653 * i;
        s.push_back({radius * r * std::cos(a), radius * r * std::sin(a), radius * z});
    }
    return s;
}

// A case with the points laid out at the stride; gap bytes read as NaN.
BuildHullCase MakeCase(const std::vector<Point>& points, uint32_t flags = HULL_TRIANGLES, uint32_t stride = 24) {
    BuildHullCase c;
    c.request.mFlags = flags;
    c.request.mPointStride = stride;
    c.request.mPointCount = static_cast<uint32_t>(points.size());
    if (!points.empty()) {
        c.buffer.assign((points.size() - 1) * stride + 24, 0xFF);
        for (size_t i = 0; i < points.size(); ++i) std::memcpy(&c.buffer[i * stride], &points[i], 24);
        c.request.mPoints = reinterpret_cast<const double*>(c.buffer.data());
    }
    c.checkReverse = true;
    return c;
}

HullResultCode Code(const BuildHullCase& c) {
    HullOutput out;
    const HullResultCode code = HullBuilder().BuildHull(c.request, out);
    if (code == HULL_OK) {
        std::free(out.mVertexData);
        std::free(out.mIndexData);
    }
    return code;
}

std::vector<Point> With(std::vector<Point> points, size_t at, Point p) {
    points[at] = p;
    return points;
}

}  // namespace

TEST(HostileInputTest, NonFiniteInputFailsCleanly) {
    const std::vector<Point> cube = Cube(-1, 1);
    struct Case {
        const char* name;
        std::vector<Point> points;
        uint32_t flags, stride;
        double skinWidth;
    };
    const Case cases[] = {
        {"NaN in the first point", With(cube, 0, {kNaN, 0, 0}), HULL_TRIANGLES, 24, 0.0},
        {"+inf in the last point", With(cube, 7, {0, 0, kInf}), HULL_TRIANGLES, 24, 0.0},
        {"-inf in the middle", With(cube, 3, {0, -kInf, 0}), HULL_TRIANGLES, 24, 0.0},
        {"NaN in a gap-strided cloud", With(cube, 5, {0, kNaN, 0}), HULL_TRIANGLES, 37, 0.0},
        {"NaN skin width", cube, HULL_TRIANGLES | HULL_SKIN_WIDTH, 24, kNaN},
        {"infinite skin width", cube, HULL_SKIN_WIDTH, 24, -kInf},
    };
    for (const Case& k : cases) {
        BuildHullCase c = MakeCase(k.points, k.flags, k.stride);
        c.request.mSkinWidth = k.skinWidth;
        EXPECT_EQ(Code(c), HULL_FAIL) << k.name;
        EXPECT_EQ(CheckBuildHullCase(c), "") << k.name;
    }
    // Without the flag the skin width is not read, whatever it holds.
    BuildHullCase ignored = MakeCase(cube);
    ignored.request.mSkinWidth = kNaN;
    EXPECT_EQ(Code(ignored), HULL_OK);
}

TEST(HostileInputTest, UnusableRequestsFailWithoutReading) {
    BuildHullCase nullPoints = MakeCase(Cube(0, 1));
    nullPoints.request.mPoints = nullptr;
    EXPECT_EQ(Code(nullPoints), HULL_FAIL);

    // One point repeated by a zero stride beyond the int range of the core's indices.
    BuildHullCase huge = MakeCase({{1, 2, 3}}, HULL_TRIANGLES, 0);
    huge.request.mPointCount = 0x80000000u;
    EXPECT_EQ(Code(huge), HULL_FAIL);
    huge.request.mPointCount = 0xFFFFFFFFu;
    EXPECT_EQ(Code(huge), HULL_FAIL);
    EXPECT_EQ(CheckBuildHullCase(huge), "");

    EXPECT_EQ(Code(MakeCase({})), HULL_FAIL);
}

// Each of these ends in HULL_FAIL with the output untouched or in a sound
// hull with every vertex a cleaned input point within the vertex limit.
TEST(HostileInputTest, ExtremeCloudsGiveSoundHullsOrFailCleanly) {
    std::vector<Point> sliver = Sphere(60, 1.0);
    sliver[9] = {-4.0506163730057153e+125, -1.4844202770787773e+52, 2.6125227845391857e-205};
    std::vector<Point> signedZeros = Cube(-1, 1);
    for (Point p : {Point{0.0, 0.0, -0.0}, Point{-0.0, -0.0, -0.0}, Point{-0.0, 0.0, 0.0}}) signedZeros.push_back(p);
    struct Case {
        const char* name;
        std::vector<Point> points;
        uint32_t stride;
    };
    const Case cases[] = {
        {"cube at 1e300", Cube(-1e300, 1e300), 24},
        {"cube at the double limit", Cube(-1.7976931348623157e308, 1.7976931348623157e308), 24},
        {"cube of denormals", Cube(-kDenormal, kDenormal), 24},
        {"cube of 1e-300", Cube(-1e-300, 1e-300), 24},
        {"tiny cube far out (1e6 +- 0.01)", Cube(1e6 - 0.01, 1e6 + 0.01), 24},
        {"unit cube at 1e16, below rounding", Cube(1e16, 1e16 + 1), 24},
        {"a point at 1e125 beside a unit sphere", sliver, 24},
        {"signed zeros", signedZeros, 24},
        {"5x5x5 grid with exact ties", Grid(5, 1.0, -2.0), 24},
        {"flat 6x6 grid", Grid(6, 0.5, 3.0, true), 24},
        {"flat grid of steps below rounding", Grid(6, 1e-9, 1e9, true), 24},
        {"line of points", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, 24},
        {"one point repeated", std::vector<Point>(50, Point{7, 7, 7}), 24},
        {"sphere at stride 0", Sphere(40, 1.0), 0},
        {"sphere at an overlapping stride of 8", Sphere(40, 1.0), 8},
        {"sphere at an unaligned stride of 37", Sphere(40, 1.0), 37},
    };
    for (const Case& k : cases) {
        for (uint32_t flags : {uint32_t{HULL_TRIANGLES}, 0u, uint32_t{HULL_TRIANGLES | HULL_SKIN_WIDTH}}) {
            BuildHullCase c = MakeCase(k.points, flags, k.stride);
            c.request.mSkinWidth = 0.05;
            c.request.mMaxVertices = 16;
            EXPECT_EQ(CheckBuildHullCase(c), "") << k.name << ", flags " << flags;
        }
    }
}

TEST(HostileInputTest, HostileMergeEpsilonsAndLimits) {
    const double epsilons[] = {0.0, -1.0, kNaN, kInf, -kInf, kDenormal, 1e300, 2.0};
    const int32_t limits[] = {0, 1, 3, 4, 5, -1, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max()};
    for (double epsilon : epsilons) {
        for (int32_t limit : limits) {
            BuildHullCase c = MakeCase(Sphere(100, 2.0));
            c.request.mMergeEpsilon = epsilon;
            c.request.mMaxVertices = limit;
            EXPECT_EQ(CheckBuildHullCase(c), "") << "epsilon " << epsilon << ", limit " << limit;
        }
    }
}

TEST(HostileInputTest, FuzzCorpusReplays) {
    const std::filesystem::path root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path corpus = root / "fuzz" / "corpus" / "build_hull";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const hullsmith::fuzzing::BuildHullCase c = hullsmith::fuzzing::DecodeBuildHullCase(bytes.data(), bytes.size());
        EXPECT_EQ(CheckBuildHullCase(c), "") << entry.path();
        EXPECT_EQ(hullsmith::fuzzing::CheckFastPathsAgree(c), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// Found by the test above under UndefinedBehaviorSanitizer: the growth took
// its step budget as limit - 4, which overflows for the most negative limits.
TEST(HostileInputTest, MostNegativeVertexLimitsGiveTheTetrahedron) {
    for (int32_t limit : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min() + 3, -1}) {
        BuildHullCase c = MakeCase(Sphere(100, 2.0));
        c.request.mMaxVertices = limit;
        HullOutput out;
        ASSERT_EQ(HullBuilder().BuildHull(c.request, out), HULL_OK) << limit;
        EXPECT_EQ(out.mVertexCount, 4u) << limit;
        EXPECT_EQ(out.mFaceCount, 4u) << limit;
        std::free(out.mVertexData);
        std::free(out.mIndexData);
    }
}

// Found by the BuildHull fuzzer: this cloud came back as HULL_OK with two
// triangles, an open surface (the growth tore its mesh; see
// GrowHullHostileTest). The torn mesh is rebuilt from its vertices: a
// closed hull.
TEST(HostileInputTest, ClusterBesideAFarPointGivesNoOpenSurface) {
    const std::vector<Point> points = {{999996, 999998, 999998},  {999998, 999996, 999999}, {1000001, 999998, 999998},
                                       {999996, 999996, 999996},  {999996, 999996, 999996}, {999996, 1000001, 999998},
                                       {-1e15, -1e15, -1e15}};
    BuildHullCase c = MakeCase(points);
    c.request.mMergeEpsilon = 2.7969910474080837e-309;
    EXPECT_EQ(CheckBuildHullCase(c), "");
    EXPECT_EQ(Code(c), HULL_OK);
}

// Found by the BuildHull fuzzer: the carve of this tiny, thin cloud (0.01
// across, 3 long) left two nearly coplanar quadrilaterals sharing two corners
// that no edge joins; their fans shared a diagonal, so the output had a
// directed edge twice. BuildHull must hand out only closed surfaces.
TEST(HostileInputTest, CarveWhoseFansShareADiagonalGivesNoBrokenSurface) {
    const std::vector<Point> points = {
        {-0.0080000000000000002, -0.0070000000000000001, -0.0080000000000000002},
        {-0.0080000000000000002, -0.0060000000000000001, 0.001},
        {0.001, 0.001, 0.001},
        {0.001, 0.002, -0.0080000000000000002},
        {-0.0080000000000000002, -0.0080000000000000002, -0.0080000000000000002},
        {-0.0080000000000000002, -0.0080000000000000002, 0.0070000000000000001},
        {-0.0030000000000000001, 0.001, 0.001},
        {0.001, 0.001, 0.0050000000000000001},
        {-0.0080000000000000002, -0.0080000000000000002, -0.0060000000000000001},
        {-0.0060000000000000001, 9.9999999999999995e-08, -3},
    };
    BuildHullCase c = MakeCase(points, HULL_TRIANGLES | HULL_SKIN_WIDTH, 136);
    c.request.mMergeEpsilon = -1.0;
    c.request.mSkinWidth = 0.001;
    EXPECT_EQ(CheckBuildHullCase(c), "");
    EXPECT_EQ(Code(c), HULL_FAIL);
}

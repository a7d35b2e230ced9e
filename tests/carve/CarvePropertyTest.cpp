// Carving random clouds of several shapes and skin widths: every result must
// be a closed convex polytope that keeps every point at least the skin width
// inside every face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CarveTestSupport.h"
#include "carve/CarveHull.h"
#include "carve/HullPlanes.h"
#include "grow/HullTriangle.h"

using namespace hullsmith;
using namespace hullsmith::carve_testing;

namespace {

// SplitMix64: the same sequence on every platform and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : mState(seed) {}
    double Uniform(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) * 0x1.0p-53; }
    int Below(int n) { return int(Next() % uint64_t(n)); }

private:
    uint64_t Next() {
        uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t mState;
};

enum Shape { CUBE, SPHERE, SLAB, NEEDLE, SHAPE_COUNT };
const char* const kShapeNames[SHAPE_COUNT] = {"cube", "sphere", "slab", "needle"};

// Points in a box or on a sphere, squashed to a slab or a needle, turned and moved.
std::vector<Vector3> MakeCloud(Random& random, Shape shape, int count) {
    Vector3 scale{1, 1, 1};
    if (shape == SLAB) scale.z = random.Uniform(0.005, 0.05);
    if (shape == NEEDLE) scale.x = scale.y = random.Uniform(0.005, 0.05);
    const Vector3 axis = Normalize({random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1) + 1e-3});
    const double angle = random.Uniform(0, 3.14159);
    const double c = std::cos(angle), s = std::sin(angle);
    const Vector3 offset{random.Uniform(-5, 5), random.Uniform(-5, 5), random.Uniform(-5, 5)};
    const double size = random.Uniform(0.1, 10);
    std::vector<Vector3> points;
    for (int i = 0; i < count; ++i) {
        Vector3 p{random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1)};
        if (shape == SPHERE) p = Normalize(p) * (random.Below(4) == 0 ? random.Uniform(0.5, 1) : 1.0);
        p = {p.x * scale.x, p.y * scale.y, p.z * scale.z};
        // Rodrigues rotation about axis.
        p = p * c + Cross(axis, p) * s + axis * (Dot(axis, p) * (1 - c));
        points.push_back(p * size + offset);
    }
    return points;
}

double Diagonal(const std::vector<Vector3>& points) {
    Vector3 lo = points[0], hi = points[0];
    for (const Vector3& p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    return Length(hi - lo);
}

// Empty when the polytope is a sound convex polytope holding every point at
// least skin (less tolerance) under every face; else what is wrong.
std::string CheckCarvedPolytope(const Polytope& p, const std::vector<Vector3>& points, double skin,
                                double tolerance) {
    if (CheckPolytope(p) == 0) return "CheckPolytope fails";
    if (CheckPolytopeTwins(p) == 0) return "twins do not match";
    if (p.mPlanes.count < 4) return "fewer than four faces";
    for (int f = 0; f < p.mPlanes.count; ++f) {
        const Plane& plane = p.mPlanes.items[f];
        for (int v = 0; v < p.mVertices.count; ++v) {
            if (Dot(plane.normal, p.mVertices.items[v]) + plane.dist > gPlaneTestEpsilon) return "not convex";
        }
        for (const Vector3& q : points) {
            if (Dot(plane.normal, q) + plane.dist > -skin + tolerance) return "point closer than the skin width";
        }
    }
    return "";
}

// Every face of the result is a hull plane pushed out by the skin width, or
// a side of the box it was carved from.
std::string CheckFacePlanes(const Polytope& p, const std::vector<Plane>& hullPlanes, double skin) {
    for (int f = 0; f < p.mPlanes.count; ++f) {
        const Plane& plane = p.mPlanes.items[f];
        const Vector3& n = plane.normal;
        if (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z) == 1 && (n.x == 0) + (n.y == 0) + (n.z == 0) == 2)
            continue;
        bool found = false;
        for (const Plane& h : hullPlanes) {
            found = found || (h.normal.x == n.x && h.normal.y == n.y && h.normal.z == n.z && h.dist - skin == plane.dist);
        }
        if (!found) return "face plane that is no shifted hull plane";
    }
    return "";
}

// Empty when the face list, cut into fans, is a closed genus-0 mesh whose
// faces are convex and counter-clockwise about the polytope's planes.
std::string CheckFaceList(const int* list, int length, const Vector3* vertices, int vertexCount, const Polytope& p) {
    if (length < 1 || list[0] != p.mPlanes.count) return "face count";
    std::map<std::pair<int, int>, int> directed;
    std::set<int> used;
    int triangles = 0;
    int at = 1;
    for (int f = 0; f < list[0]; ++f) {
        if (at >= length) return "list too short";
        const int n = list[at++];
        if (at + n > length) return "list too short";
        const int* face = list + at;
        at += n;
        for (int k = 0; k < n; ++k)
            if (face[k] < 0 || face[k] >= vertexCount) return "vertex number out of range";
        const Vector3& normal = p.mPlanes.items[f].normal;
        Vector3 area{0, 0, 0};
        for (int k = 0; k < n; ++k) {
            const Vector3& a = vertices[face[k]];
            const Vector3& b = vertices[face[(k + 1) % n]];
            const Vector3& c = vertices[face[(k + 2) % n]];
            if (Dot(Cross(b - a, c - b), normal) < -1e-12 * Dot(b - a, b - a)) return "face not convex";
            area = area + Cross(a, b);
        }
        if (n >= 3 && !(Dot(area, normal) > 0)) return "face not counter-clockwise";
        for (int k = 1; k + 1 < n; ++k) {
            const int tri[3] = {face[0], face[k], face[k + 1]};
            for (int e = 0; e < 3; ++e) {
                if (++directed[{tri[e], tri[(e + 1) % 3]}] > 1) return "directed edge twice";
                used.insert(tri[e]);
            }
            ++triangles;
        }
    }
    if (at != length) return "length does not match";
    for (const auto& e : directed)
        if (directed.count({e.first.second, e.first.first}) == 0) return "open edge";
    const int v = int(used.size()), e = int(directed.size()) / 2;
    if (v - e + triangles != 2) return "Euler characteristic is not 2";
    return "";
}

}  // namespace

TEST(CarveProperty, RandomCloudsCarveIntoSoundInflatedHulls) {
    Random random(0x5EEDCA4Eull);
    const double skinFactors[] = {0.002, 0.02, 0.1, 0.4};
    const int planeLimits[] = {35, 35, 200};
    int carved = 0;
    int cutFaces = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const Shape shape = Shape(trial % SHAPE_COUNT);
        const int count = 6 + random.Below(60);
        const std::vector<Vector3> points = MakeCloud(random, shape, count);
        const double diagonal = Diagonal(points);
        const double skin = skinFactors[random.Below(4)] * diagonal;
        const int planeLimit = planeLimits[random.Below(3)];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " (" << kShapeNames[shape] << ", " << count
                                          << " points, skin " << skin << ", plane limit " << planeLimit << ")");

        PodArray<Plane> planes;
        if (HullPlanesWithBevels(points.data(), count, 0, planes, 120) == 0) continue;
        ASSERT_EQ(0, WorkingTriangles.count);
        std::vector<Plane> hullPlanes(planes.items, planes.items + planes.count);
        PolytopePtr polytope(CarvePolytope(points.data(), count, planes.items, planes.count, planeLimit, skin));
        ASSERT_NE(nullptr, polytope);
        ASSERT_EQ("", CheckFacePlanes(*polytope, hullPlanes, skin));
        // The hull planes themselves leave points outside by up to the
        // growth's tolerance (0.001 of the diagonal), more where the removal
        // of near-parallel triangles (3 degrees) dropped a plane.
        ASSERT_EQ("", CheckCarvedPolytope(*polytope, points, skin, 1e-2 * diagonal));

        // The face list of the same carve; now and then through the whole entry.
        Carved out;
        if (trial % 8 == 0) {
            ASSERT_EQ(1, CarveHullFromPoints(points.data(), count, 0, planeLimit, skin, 120, out.vertices,
                                             out.vertexCount, out.faceList, out.faceListLength));
        } else {
            std::vector<Plane> copy = hullPlanes;
            ASSERT_EQ(1, CarveHull(points.data(), count, copy.data(), int(copy.size()), planeLimit, out.vertices,
                                   out.vertexCount, out.faceList, out.faceListLength, skin));
        }
        ASSERT_EQ(polytope->mVertices.count, out.vertexCount);
        ASSERT_EQ(1 + polytope->mPlanes.count + polytope->mEdges.count, out.faceListLength);
        for (int i = 0; i < out.vertexCount; ++i) {
            ASSERT_EQ(polytope->mVertices.items[i].x, out.vertices[i].x);
            ASSERT_EQ(polytope->mVertices.items[i].y, out.vertices[i].y);
            ASSERT_EQ(polytope->mVertices.items[i].z, out.vertices[i].z);
        }
        ASSERT_EQ("", CheckFaceList(out.faceList, out.faceListLength, out.vertices, out.vertexCount, *polytope));
        ++carved;
        cutFaces += polytope->mPlanes.count;
    }
    EXPECT_GT(carved, 1950);
    EXPECT_GT(cutFaces, carved * 10);  // the carving really cuts
}

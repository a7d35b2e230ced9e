#include "carve/Polytope.h"

#include <cmath>
#include <cstdlib>
#include <new>

namespace hullsmith {

HULLSMITH_PER_THREAD double gPlaneTestEpsilon = double(0.001f);

namespace {
template <typename T>
void SizeArray(PodArray<T>& array, int count) {
    if (count == 0) return;
    array.Reserve(count);
    array.count = count;
}
}  // namespace

Polytope* CreatePolytope(int vertexCount, int edgeCount, int planeCount) {
    void* storage = std::malloc(sizeof(Polytope));
    // The design assumes allocations succeed; stop rather than write through null.
    if (storage == nullptr) std::abort();
    Polytope* polytope = new (storage) Polytope;
    SizeArray(polytope->mVertices, vertexCount);
    SizeArray(polytope->mEdges, edgeCount);
    SizeArray(polytope->mPlanes, planeCount);
    return polytope;
}

void DestroyPolytope(Polytope* polytope) {
    if (polytope == nullptr) return;
    polytope->mVertices.Release();
    polytope->mEdges.Release();
    polytope->mPlanes.Release();
    polytope->~Polytope();
    std::free(polytope);
}

namespace {
// Four half-edges per face in face order: twin, start vertex, face.
const PolyEdge kCubeEdges[24] = {
    {11, 0, 0}, {23, 1, 0}, {15, 3, 0}, {16, 2, 0},  // x = 0: 0 1 3 2
    {13, 6, 1}, {21, 7, 1}, {9, 5, 1},  {18, 4, 1},  // x = 1: 6 7 5 4
    {19, 0, 2}, {6, 4, 2},  {20, 5, 2}, {0, 1, 2},   // y = 0: 0 4 5 1
    {22, 3, 3}, {4, 7, 3},  {17, 6, 3}, {2, 2, 3},   // y = 1: 3 7 6 2
    {3, 0, 4},  {14, 2, 4}, {7, 6, 4},  {8, 4, 4},   // z = 0: 0 2 6 4
    {10, 1, 5}, {5, 5, 5},  {12, 7, 5}, {1, 3, 5},   // z = 1: 1 5 7 3
};
}  // namespace

Polytope* MakeUnitCubePolytope() {
    Polytope* cube = CreatePolytope(8, 24, 6);
    for (int i = 0; i < 8; ++i) {
        cube->mVertices.items[i] = {double((i >> 2) & 1), double((i >> 1) & 1), double(i & 1)};
    }
    for (int i = 0; i < 24; ++i) cube->mEdges.items[i] = kCubeEdges[i];
    cube->mPlanes.items[0] = {{-1, 0, 0}, 0};
    cube->mPlanes.items[1] = {{1, 0, 0}, -1};
    cube->mPlanes.items[2] = {{0, -1, 0}, 0};
    cube->mPlanes.items[3] = {{0, 1, 0}, -1};
    cube->mPlanes.items[4] = {{0, 0, -1}, 0};
    cube->mPlanes.items[5] = {{0, 0, 1}, -1};
    return cube;
}

Polytope* MakeBoxPolytope(const Vector3& min, const Vector3& max) {
    Polytope* box = MakeUnitCubePolytope();
    for (int i = 0; i < 8; ++i) {
        box->mVertices.items[i] = {(i & 4) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 1) ? max.z : min.z};
    }
    box->mPlanes.items[0] = {{-1, 0, 0}, min.x};
    box->mPlanes.items[1] = {{1, 0, 0}, -max.x};
    box->mPlanes.items[2] = {{0, -1, 0}, min.y};
    box->mPlanes.items[3] = {{0, 1, 0}, -max.y};
    box->mPlanes.items[4] = {{0, 0, -1}, min.z};
    box->mPlanes.items[5] = {{0, 0, 1}, -max.z};
    return box;
}

namespace {
// Whether Dot(TriangleNormal(a, b, c), normal) <= 0 fails. Normalising
// scales the cross product by a positive factor, so its product with the
// normal has the same sign; the rounding of either product stays below 1e-15
// of the sum of the magnitudes of its terms (far from overflow and the
// subnormals), so a product beyond 1e-12 of that sum settles it without the
// square root. Anything closer goes the normalised way.
bool WindsWithPlane(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& normal) {
    const Vector3 x = Cross(b - a, c - b);
    const double d = Dot(x, normal);
    const double terms = std::fabs(x.x * normal.x) + std::fabs(x.y * normal.y) + std::fabs(x.z * normal.z);
    const double ax = std::fabs(x.x), ay = std::fabs(x.y), az = std::fabs(x.z);
    const double largest = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    if (largest >= 1e-100 && largest <= 1e100 && terms >= 1e-200 && terms <= 1e200 && std::fabs(d) > 1e-12 * terms)
        return d > 0;
    return !(Dot(TriangleNormal(a, b, c), normal) <= 0);
}

// No twin is -1 or 255 (the 8-bit "none").
bool TwinsSet(const PolyEdge* edges, int count) {
    for (int i = 0; i < count; ++i) {
        if (edges[i].mTwin == -1 || edges[i].mTwin == 255) return false;
    }
    return true;
}

// The plane and winding tests of count corners, from half-edge first on
// (cyclically), of the face whose half-edges are runStart .. runEnd - 1.
bool CornersSound(const Polytope& polytope, const Plane& plane, int runStart, int runEnd, int first, int count) {
    const PolyEdge* edges = polytope.mEdges.items;
    const Vector3* vertices = polytope.mVertices.items;
    for (int k = 0, i = first; k < count; ++k, i = i + 1 < runEnd ? i + 1 : runStart) {
        if (PlaneSideOf(plane, vertices[edges[i].mVertex]) != SIDE_COPLANAR) return false;
        const int i1 = i + 1 < runEnd ? i + 1 : runStart;
        const int i2 = i1 + 1 < runEnd ? i1 + 1 : runStart;
        if (i2 == i) continue;  // a face of fewer than three half-edges has no winding to test
        if (!WindsWithPlane(vertices[edges[i].mVertex], vertices[edges[i1].mVertex], vertices[edges[i2].mVertex],
                            plane.normal))
            return false;
    }
    return true;
}

bool FaceSound(const Polytope& polytope, const Plane& plane, int runStart, int runEnd) {
    return CornersSound(polytope, plane, runStart, runEnd, runStart, runEnd - runStart);
}

// Whether a face's run passes through each of its vertices once. A cap
// chained through a vertex in the plane that several kept faces end at can
// pass through it twice: its twins still pair up, but the surface is
// pinched there, and the next cut or the face list would split it wrongly.
class RunMarks {
public:
    RunMarks() {
        for (int& run : mRunOf) run = -1;
    }
    bool VisitsOnce(const PolyEdge* edges, int runStart, int runEnd) {
        for (int i = runStart; i < runEnd; ++i) {
            int& seen = mRunOf[edges[i].mVertex];
            if (seen == runStart) return false;
            seen = runStart;
        }
        return true;
    }

private:
    int mRunOf[256];  // the run that last passed through each vertex
};

// The twin test of half-edge i, with endOf(j) the end vertex of half-edge j.
template <typename EndOf>
bool TwinSound(const PolyEdge* edges, int count, int i, const EndOf& endOf) {
    const int twin = edges[i].mTwin;
    return twin >= 0 && twin < count && edges[twin].mTwin == i && edges[twin].mVertex == endOf(i) &&
           endOf(twin) == edges[i].mVertex;
}
}  // namespace

int CheckPolytope(const Polytope& polytope) {
    const PolyEdge* edges = polytope.mEdges.items;
    const int count = polytope.mEdges.count;
    if (!TwinsSet(edges, count)) return 0;
    for (int runStart = 0; runStart < count;) {
        const int face = edges[runStart].mFace;
        int runEnd = runStart + 1;
        while (runEnd < count && edges[runEnd].mFace == face) ++runEnd;
        if (!FaceSound(polytope, polytope.mPlanes.items[face], runStart, runEnd)) return 0;
        runStart = runEnd;
    }
    return 1;
}

int CheckPolytopeTwins(const Polytope& polytope) {
    const PolyEdge* edges = polytope.mEdges.items;
    const int count = polytope.mEdges.count;

    // The end vertex of half-edge i: the start of the next one of its run
    // (on the stack for any polytope a crop makes).
    uint8_t nearby[2048];
    PodArray<uint8_t> far;
    uint8_t* ends = nearby;
    if (count > 2048) {
        far.Reserve(count);
        ends = far.items;
    }
    RunMarks marks;
    for (int runStart = 0; runStart < count;) {
        int runEnd = runStart + 1;
        while (runEnd < count && edges[runEnd].mFace == edges[runStart].mFace) ++runEnd;
        if (!marks.VisitsOnce(edges, runStart, runEnd)) return 0;
        for (int i = runStart; i < runEnd; ++i) {
            ends[i] = edges[i + 1 < runEnd ? i + 1 : runStart].mVertex;
        }
        runStart = runEnd;
    }

    const auto endOf = [ends](int j) { return int(ends[j]); };
    for (int i = 0; i < count; ++i) {
        if (!TwinSound(edges, count, i, endOf)) return 0;
    }
    return 1;
}

int CheckPolytopeRunFaces(const Polytope& polytope, const int16_t* runStarts, const int16_t* newCorners) {
    if (!TwinsSet(polytope.mEdges.items, polytope.mEdges.count)) return 0;
    for (int f = 0; f < polytope.mPlanes.count; ++f) {
        const int runStart = runStarts[f];
        const int runEnd = runStarts[f + 1];
        const int from = newCorners != nullptr ? newCorners[f] : int(NEW_CORNERS_ALL);
        if (from == NEW_CORNERS_NONE) continue;
        const bool whole = from == NEW_CORNERS_ALL || runEnd - runStart <= 4;
        if (!CornersSound(polytope, polytope.mPlanes.items[f], runStart, runEnd, whole ? runStart : from,
                          whole ? runEnd - runStart : 4))
            return 0;
    }
    return 1;
}

int CheckPolytopeRunTwins(const Polytope& polytope, const int16_t* runStarts, const int16_t* newCorners) {
    const PolyEdge* edges = polytope.mEdges.items;
    const int count = polytope.mEdges.count;
    // A half-edge's end: the start of the next one of its face's run.
    const auto endOf = [edges, runStarts](int j) {
        const int face = edges[j].mFace;
        return int(edges[j + 1 < runStarts[face + 1] ? j + 1 : runStarts[face]].mVertex);
    };
    RunMarks marks;
    for (int f = 0; f < polytope.mPlanes.count; ++f) {
        if (newCorners != nullptr && newCorners[f] == NEW_CORNERS_NONE) continue;
        if (!marks.VisitsOnce(edges, runStarts[f], runStarts[f + 1])) return 0;
        for (int i = runStarts[f]; i < runStarts[f + 1]; ++i) {
            if (!TwinSound(edges, count, i, endOf)) return 0;
        }
    }
    return 1;
}

}  // namespace hullsmith

#include "hull/carve/CarveHull.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hull/carve/CropPolytope.h"
#include "hull/carve/HullPlanes.h"
#include "hull/core/Trig.h"

namespace hullsmith {

namespace {

// cos of the parallel angle, formed once: the angle never changes.
double CosParallel() {
    static const double cosParallel = RoundedCos(gParallelAngleDegrees * kCarveDegreesToRadians);
    return cosParallel;
}

double SignedDistance(const Plane& plane, const Vector3& p) { return Dot(plane.normal, p) + plane.dist; }

bool SamePlane(const Plane& a, const Plane& b) {
    return a.normal.x == b.normal.x && a.normal.y == b.normal.y && a.normal.z == b.normal.z && a.dist == b.dist;
}

// The face list of the polytope's half-edge runs, in a malloc block.
int* EmitFaceList(const Polytope& polytope, int& length) {
    const int edgeCount = polytope.mEdges.count;
    int* list = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(1 + polytope.mPlanes.count + edgeCount)));
    if (list == nullptr) std::abort();
    const PolyEdge* edges = polytope.mEdges.items;
    int at = 0;
    list[at++] = -1;
    int runs = 0;
    for (int runStart = 0; runStart < edgeCount;) {
        int runEnd = runStart + 1;
        while (runEnd < edgeCount && edges[runEnd].mFace == edges[runStart].mFace) ++runEnd;
        list[at++] = runEnd - runStart;
        for (int i = runStart; i < runEnd; ++i) list[at++] = edges[i].mVertex;
        ++runs;
        runStart = runEnd;
    }
    list[0] = runs;
    length = at;
    return list;
}

// The first vertex of every half-edge, grouped by the face the half-edge
// bounds (faces numbered beyond the planes are left out: no face test reaches
// them), so that a face's vertices are found without a pass over all edges.
struct FaceCorners {
    PodArray<int32_t> start;   // face f's corners: vertex[start[f] .. start[f + 1])
    PodArray<int32_t> vertex;

    explicit FaceCorners(const Polytope& polytope) {
        const int faces = polytope.mPlanes.count;
        const PolyEdge* edges = polytope.mEdges.items;
        start.Reserve(faces + 1);
        start.count = faces + 1;
        for (int f = 0; f <= faces; ++f) start.items[f] = 0;
        for (int e = 0; e < polytope.mEdges.count; ++e) {
            if (edges[e].mFace < faces) ++start.items[edges[e].mFace + 1];
        }
        for (int f = 0; f < faces; ++f) start.items[f + 1] += start.items[f];
        vertex.Reserve(start.items[faces] > 0 ? start.items[faces] : 1);
        vertex.count = start.items[faces];
        PodArray<int32_t> at;
        at.Reserve(faces > 0 ? faces : 1);
        for (int f = 0; f < faces; ++f) at.items[f] = start.items[f];
        for (int e = 0; e < polytope.mEdges.count; ++e) {
            if (edges[e].mFace < faces) vertex.items[at.items[edges[e].mFace]++] = edges[e].mVertex;
        }
        at.Release();
    }
    ~FaceCorners() {
        start.Release();
        vertex.Release();
    }
    FaceCorners(const FaceCorners&) = delete;
    FaceCorners& operator=(const FaceCorners&) = delete;
};

// The polytope's vertices side by side, for CutScore's pass over them in
// SSE2 lanes: the same distances, rounded as SignedDistance rounds them
// (Dot, then + dist), and the greatest and least are exact in any order.
// The columns are filled up to a multiple of four with copies of the first
// vertex, which change neither extreme, so that the lanes take them all.
struct VertexColumns {
    PodArray<double> xyz;  // x, y, z blocks of count each
    int count;

    explicit VertexColumns(const Polytope& polytope) : count((polytope.mVertices.count + 3) / 4 * 4) {
        const int real = polytope.mVertices.count;
        xyz.Reserve(3 * count > 0 ? 3 * count : 1);
        for (int v = 0; v < count; ++v) {
            const Vector3& p = polytope.mVertices.items[v < real ? v : 0];
            xyz.items[v] = p.x;
            xyz.items[count + v] = p.y;
            xyz.items[2 * count + v] = p.z;
        }
    }
    ~VertexColumns() { xyz.Release(); }
    VertexColumns(const VertexColumns&) = delete;
    VertexColumns& operator=(const VertexColumns&) = delete;

    // The share of the polytope's extent along the plane's normal that lies
    // above the plane; the height above it when the extent is below the tolerance.
    double CutScore(const Plane& plane) const {
        const double* xs = xyz.items;
        const double* ys = xs + count;
        const double* zs = ys + count;
        double high = 0;
        double low = 0;
        int v = 0;
#if defined(__SSE2__)
        // Two pairs of lanes at a time, so that the running extremes do not wait on each other.
        __m128d highA = _mm_setzero_pd(), lowA = _mm_setzero_pd(), highB = highA, lowB = lowA;
        const __m128d nx = _mm_set1_pd(plane.normal.x), ny = _mm_set1_pd(plane.normal.y);
        const __m128d nz = _mm_set1_pd(plane.normal.z), dist = _mm_set1_pd(plane.dist);
        auto distances = [&](int at) {
            return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(nx, _mm_loadu_pd(xs + at)), _mm_mul_pd(ny, _mm_loadu_pd(ys + at))),
                                         _mm_mul_pd(nz, _mm_loadu_pd(zs + at))),
                              dist);
        };
        // max/min hand back the second operand for a NaN: the running value, as the plain test does.
        for (; v + 4 <= count; v += 4) {
            const __m128d a = distances(v), b = distances(v + 2);
            highA = _mm_max_pd(a, highA);
            lowA = _mm_min_pd(a, lowA);
            highB = _mm_max_pd(b, highB);
            lowB = _mm_min_pd(b, lowB);
        }
        const __m128d highs = _mm_max_pd(highA, highB), lows = _mm_min_pd(lowA, lowB);
        double lanes[2];
        _mm_storeu_pd(lanes, highs);
        high = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
        _mm_storeu_pd(lanes, lows);
        low = lanes[0] < lanes[1] ? lanes[0] : lanes[1];
#endif
        for (; v < count; ++v) {
            const double s = plane.normal.x * xs[v] + plane.normal.y * ys[v] + plane.normal.z * zs[v] + plane.dist;
            if (s > high) high = s;
            if (s < low) low = s;
        }
        double extent = high - low;
        if (extent < gPlaneTestEpsilon) extent = 1;
        return high / extent;
    }
};

}  // namespace

int ChooseCutPlane(const Plane* planes, int planeCount, const Polytope& polytope, double minScore) {
    const double cosParallel = CosParallel();
    const FaceCorners corners(polytope);
    const VertexColumns columns(polytope);
    double best = 0;
    int chosen = -1;
    for (int i = 0; i < planeCount; ++i) {
        const Plane& candidate = planes[i];
        double score = columns.CutScore(candidate);
        if (!(score > best)) continue;
        // A candidate equal to a face, or nearly parallel to one and passing
        // below one of its vertices, scores 0 (and so cannot be chosen).
        for (int f = 0; f < polytope.mPlanes.count && score > 0; ++f) {
            const Plane& face = polytope.mPlanes.items[f];
            if (SamePlane(face, candidate)) {
                score = 0;
            } else if (Dot(face.normal, candidate.normal) > cosParallel) {
                for (int32_t k = corners.start.items[f]; k < corners.start.items[f + 1]; ++k) {
                    if (SignedDistance(candidate, polytope.mVertices.items[corners.vertex.items[k]]) < 0) {
                        score = 0;
                        break;
                    }
                }
            }
        }
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    return best > minScore ? chosen : -1;
}

Polytope* CarvePolytope(const Vector3* points, int count, Plane* planes, int planeCount, int planeLimit,
                        double skinWidth) {
    if (count < 4) return nullptr;
    int limit = planeLimit < planeCount ? planeLimit : planeCount;

    Vector3 lo = points[0];
    Vector3 hi = points[0];
    for (int i = 1; i < count; ++i) {
        const Vector3& p = points[i];
        GrowBounds(lo, hi, p);
    }
    const double diagonal = Length(hi - lo);

    const double grow = 2.5 * skinWidth;
    lo = {lo.x - grow, lo.y - grow, lo.z - grow};
    hi = {hi.x + grow, hi.y + grow, hi.z + grow};

    for (int i = 0; i < planeCount; ++i) planes[i].dist = planes[i].dist - skinWidth;

    gPlaneTestEpsilon = 0.0010000000474974513 * Length(hi - lo);

    // A box side nearly parallel to a plane is moved out of the way, so that
    // the plane's cut does not leave a sliver of the side behind.
    const double cosParallel = CosParallel();
    const Vector3 sides[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    double* sideCoordinate[6] = {&lo.x, &hi.x, &lo.y, &hi.y, &lo.z, &hi.z};
    const double move = 0.5 * diagonal;
    for (int s = 0; s < 6; ++s) {
        bool parallel = false;
        for (int i = 0; i < planeCount && !parallel; ++i) parallel = Dot(planes[i].normal, sides[s]) > cosParallel;
        if (!parallel) continue;
        if (s % 2 == 0) {
            *sideCoordinate[s] = *sideCoordinate[s] - move;
        } else {
            *sideCoordinate[s] = *sideCoordinate[s] + move;
        }
    }

    // Points near the end of the double range overflow the grown box (or
    // its tolerance); a box with a side at infinity is no polytope to carve.
    const bool finite = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
                        std::isfinite(hi.y) && std::isfinite(hi.z) && std::isfinite(gPlaneTestEpsilon);
    if (!finite) return nullptr;

    Polytope* current = MakeBoxPolytope(lo, hi);
    while (limit > 0) {
        limit = limit - 1;
        const int i = ChooseCutPlane(planes, planeCount, *current, kMinimumCutScore);
        if (i == -1) break;
        Polytope* next = CropPolytope(*current, planes[i]);
        if (next == nullptr) break;
        // A cut through two vertices in the plane can leave twins that no
        // longer match (which CheckPolytope does not see); such a result
        // would leave a hole in the hull, so the carve stops before it.
        if (CheckPolytope(*next) == 0 || CheckPolytopeTwins(*next) == 0) {
            DestroyPolytope(next);
            break;
        }
        DestroyPolytope(current);
        current = next;
    }
    return current;
}

int CarveHull(const Vector3* points, int count, Plane* planes, int planeCount, int planeLimit, Vector3*& vertices,
              int& vertexCount, int*& faceList, int& faceListLength, double skinWidth) {
    Polytope* current = CarvePolytope(points, count, planes, planeCount, planeLimit, skinWidth);
    if (current == nullptr) return 0;
    faceList = EmitFaceList(*current, faceListLength);
    vertexCount = current->mVertices.count;
    vertices = current->mVertices.Detach();
    DestroyPolytope(current);
    return 1;
}

int CarveHullFromPoints(const Vector3* points, int count, int vertexLimit, int planeLimit, double skinWidth,
                        double bevelAngleDegrees, Vector3*& vertices, int& vertexCount, int*& faceList,
                        int& faceListLength) {
    if (count <= 0) return 0;
    PodArray<Plane> planes;
    if (HullPlanesWithBevels(points, count, vertexLimit, planes, bevelAngleDegrees) == 0) {
        planes.Release();
        return 0;
    }
    const int result = CarveHull(points, count, planes.items, planes.count, planeLimit, vertices, vertexCount,
                                 faceList, faceListLength, skinWidth);
    planes.Release();
    return result;
}

}  // namespace hullsmith

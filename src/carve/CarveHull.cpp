#include "carve/CarveHull.h"

#include <cmath>
#include <cstdlib>

#include "base/FastPaths.h"
#include "base/Trig.h"
#include "carve/CropPolytope.h"
#include "carve/CutScores.h"
#include "carve/HullPlanes.h"

namespace hullsmith {

namespace {

// cos of the parallel angle, formed once: the angle never changes.
double CosParallel() {
    static const double cosParallel = RoundedCos(gParallelAngleDegrees * kDegreesToRadians);
    return cosParallel;
}

double SignedDistance(const Plane& plane, const Vector3& p) { return Dot(plane.normal, p) + plane.dist; }

bool SamePlane(const Plane& a, const Plane& b) {
    return a.normal.x == b.normal.x && a.normal.y == b.normal.y && a.normal.z == b.normal.z && a.dist == b.dist;
}

// The face list of the polytope's half-edge runs, in a malloc block.
int* EmitFaceList(const Polytope& polytope, int& length) {
    const int edgeCount = polytope.mEdges.count;
    int* list =
        static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(1 + polytope.mPlanes.count + edgeCount)));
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
    PodArray<int32_t> start;  // face f's corners: vertex[start[f] .. start[f + 1])
    PodArray<int32_t> vertex;
    bool filled = false;

    void Fill(const Polytope& polytope) {
        filled = true;
        const int faces = polytope.mPlanes.count;
        const PolyEdge* edges = polytope.mEdges.items;
        const int edgeCount = polytope.mEdges.count;
        start.Reserve(faces + 1);
        start.count = faces + 1;
        // The carving's polytopes list their half-edges face by face in
        // ascending order; then the corners are read off in one pass.
        bool ascending = true;
        for (int e = 1; e < edgeCount && ascending; ++e) ascending = edges[e].mFace >= edges[e - 1].mFace;
        if (ascending) {
            int e = 0;
            for (int f = 0; f <= faces; ++f) {
                while (e < edgeCount && edges[e].mFace < f) ++e;
                start.items[f] = e;
            }
            vertex.Reserve(start.items[faces] > 0 ? start.items[faces] : 1);
            vertex.count = start.items[faces];
            for (int k = 0; k < vertex.count; ++k) vertex.items[k] = edges[k].mVertex;
            return;
        }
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
};

// ChooseCutPlane with the planes' scores from a scorer made for them.
int ChooseScoredPlane(const Plane* planes, int planeCount, CutScorer& scorer, const Polytope& polytope,
                      double minScore) {
    const double cosParallel = CosParallel();
    double* scores = scorer.Score(polytope);
    FaceCorners corners;  // filled when a face first needs its corners
    // A candidate equal to a face, or nearly parallel to one and passing
    // below one of its vertices, scores 0 (and so cannot be chosen).
    auto blocked = [&](const Plane& candidate) {
        for (int f = 0; f < polytope.mPlanes.count; ++f) {
            const Plane& face = polytope.mPlanes.items[f];
            if (SamePlane(face, candidate)) return true;
            if (!(Dot(face.normal, candidate.normal) > cosParallel)) continue;
            if (!corners.filled) corners.Fill(polytope);
            for (int32_t k = corners.start.items[f]; k < corners.start.items[f + 1]; ++k) {
                if (SignedDistance(candidate, polytope.mVertices.items[corners.vertex.items[k]]) < 0) return true;
            }
        }
        return false;
    };
    double best = 0;
    int chosen = -1;
    if (CurrentFastPaths().reference) {
        // Straightforwardly: every plane in order, the face test for each
        // that beats the best so far.
        for (int i = 0; i < planeCount; ++i) {
            double score = scores[i];
            if (!(score > best)) continue;
            if (blocked(planes[i])) score = 0;
            if (score > best) {
                best = score;
                chosen = i;
            }
        }
        return best > minScore ? chosen : -1;
    }
    // The answer is the first plane with the greatest score that the face
    // test lets through, so the planes are tried greatest score first (the
    // first on ties) until one passes; mostly the first does.
    for (;;) {
        int top = -1;
        double topScore = 0;
        for (int i = 0; i < planeCount; ++i) {
            if (scores[i] > topScore) {
                topScore = scores[i];
                top = i;
            }
        }
        if (top < 0 || topScore <= minScore) break;  // nothing left to beat minScore
        if (!blocked(planes[top])) {
            best = topScore;
            chosen = top;
            break;
        }
        scores[top] = 0;
    }
    return best > minScore ? chosen : -1;
}

}  // namespace

int ChooseCutPlane(const Plane* planes, int planeCount, const Polytope& polytope, double minScore) {
    CutScorer scorer(planes, planeCount);
    return ChooseScoredPlane(planes, planeCount, scorer, polytope, minScore);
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

    gPlaneTestEpsilon = double(0.001f) * Length(hi - lo);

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
    CutScorer scorer(planes, planeCount);
    Polytope* spare = nullptr;   // storage for the next crop's result
    bool checkedBefore = false;  // whether current passed the checks
    while (limit > 0) {
        limit = limit - 1;
        const int i = ChooseScoredPlane(planes, planeCount, scorer, *current, kMinimumCutScore);
        if (i == -1) break;
        CropReport report;
        // The box and every polytope adopted below have their numbers in
        // range (the twins of each passed, or could not fail, the twin check).
        Polytope* next = CropPolytope(*current, planes[i], &report, spare, !CurrentFastPaths().reference);
        if (next == nullptr) break;
        if (next == spare) spare = nullptr;
        // A face taken over whole from a polytope that passed the checks
        // passes them again, and so do its half-edges' twins: every corner
        // of it lies under the plane, so each twin is kept whole too, linked
        // back, and followed on its own face by the image of the half-edge
        // that followed it before. A face cut without a vertex in the plane
        // keeps its corners under the plane, in order, and gains the two
        // crossings: only the corners next to them are new. The box itself
        // was never checked.
        //
        // A cut through two vertices in the plane can leave twins that no
        // longer match, or a cap that passes through one vertex twice
        // (neither of which CheckPolytope sees); such a result would leave
        // a hole in the hull, so the carve stops before it.
        // Without a vertex in the plane the twins always match, the polytope
        // before having passed: the crop then keeps each face that it cuts
        // to one stretch under the plane (a second one fails the cut), so
        // every face is left once, at the crossing its neighbour across that
        // edge comes back in by; the pieces of a cut edge share the crossing
        // and are linked back, each cut face's new edge is twinned with the
        // cap edge from where it comes back, and the cap's edges, chained
        // from the exits to the entries, close.
        const int16_t* newCorners = checkedBefore ? report.newCorners : nullptr;
        bool sound;
        if (CurrentFastPaths().reference) {
            sound = CheckPolytope(*next) == 1 && CheckPolytopeTwins(*next) == 1;
        } else {
            sound = CheckPolytopeRunFaces(*next, report.runStart, newCorners) == 1 &&
                    ((checkedBefore && !report.coplanarVertex) ||
                     CheckPolytopeRunTwins(*next, report.runStart, newCorners) == 1);
        }
        checkedBefore = true;
        if (!sound) {
            DestroyPolytope(next);
            break;
        }
        // The polytope before goes on as storage for the next cut's result.
        DestroyPolytope(spare);
        spare = current;
        current = next;
    }
    DestroyPolytope(spare);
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
    const int result = CarveHull(points, count, planes.items, planes.count, planeLimit, vertices, vertexCount, faceList,
                                 faceListLength, skinWidth);
    planes.Release();
    return result;
}

}  // namespace hullsmith

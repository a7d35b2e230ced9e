// The growth written out plainly, step by step; GrowHull's fast loop must
// give the very same triangles (the fast-path differential tests compare).
#include "grow/PlainGrowth.h"

#include <cstring>

#include "base/Counters.h"
#include "base/PodArray.h"
#include "grow/FarthestPoint.h"
#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"

namespace hullsmith {
namespace growth {

namespace {
bool HasVertex(const HullTriangle& t, int v) { return t.vertex[0] == v || t.vertex[1] == v || t.vertex[2] == v; }

int Stable(const Vector3* points, int count, const Vector3& dir, int32_t* allow) {
    HULLSMITH_COUNT(kEvaluations, 1);
    return StableFarthestPoint(points, count, dir, allow);
}

// The live triangle of greatest rise, the first in slot order on ties, when
// that rise is above epsilon; else null.
HullTriangle* MostRising(double epsilon) {
    HullTriangle* best = nullptr;
    for (int32_t j = 0; j < WorkingTriangles.count; ++j) {
        HullTriangle* t = WorkingTriangles.items[j];
        if (t != nullptr && (best == nullptr || best->rise < t->rise)) best = t;
    }
    return best != nullptr && best->rise > epsilon ? best : nullptr;
}

// The slot below `from` (exclusive) holding a live triangle, or -1.
int32_t LiveSlotBelow(int32_t from) {
    for (int32_t j = from - 1; j >= 0; --j) {
        if (WorkingTriangles.items[j] != nullptr) return j;
    }
    return -1;
}
}  // namespace

void CreateStartTriangles(const Tetrahedron& tet) {
    const int p0 = tet.p[0], p1 = tet.p[1], p2 = tet.p[2], p3 = tet.p[3];
    // Triangle k lacks corner pk; its neighbour across the edge opposite pj is triangle j.
    const int32_t start[4][6] = {
        {p2, p3, p1, 2, 3, 1},
        {p3, p2, p0, 3, 2, 0},
        {p0, p1, p3, 0, 1, 3},
        {p1, p0, p2, 1, 0, 2},
    };
    for (const auto& row : start) {
        HullTriangle* t = CreateHullTriangle(row[0], row[1], row[2]);
        t->neighbour[0] = row[3];
        t->neighbour[1] = row[4];
        t->neighbour[2] = row[5];
    }
}

int PlainGrowHull(const Vector3* points, int count, int vertexLimit) {
    if (count < 4) return 0;
    PodArray<int32_t> allow;
    PodArray<uint8_t> isVertex;
    allow.Reserve(count);
    isVertex.Reserve(count);
    allow.count = isVertex.count = count;
    for (int i = 0; i < count; ++i) allow.items[i] = ALLOW_CANDIDATE;
    std::memset(isVertex.items, 0, static_cast<size_t>(count));
    Vector3 lo = points[0];
    Vector3 hi = points[0];
    for (int i = 0; i < count; ++i) GrowBounds(lo, hi, points[i]);
    const double extent = Length(hi - lo);
    const double epsilon = kToleranceScale * extent;

    const Tetrahedron tet = StartTetrahedron(points, count, allow.items);
    if (tet.p[0] == -1) return 0;
    const int p0 = tet.p[0], p1 = tet.p[1], p2 = tet.p[2], p3 = tet.p[3];
    const Vector3 centre = (points[p0] + points[p1] + points[p2] + points[p3]) * 0.25;

    CreateStartTriangles(tet);
    isVertex.items[p3] = isVertex.items[p2] = isVertex.items[p1] = isVertex.items[p0] = 1;
    for (int32_t j = 0; j < 4; ++j) {
        HullTriangle& t = *WorkingTriangles.items[j];
        const Vector3 n = TriangleNormal(points[t.vertex[0]], points[t.vertex[1]], points[t.vertex[2]]);
        t.vmax = Stable(points, count, n, allow.items);
        if (t.vmax >= 0) t.rise = Dot(n, points[t.vmax] - points[t.vertex[0]]);
    }

    const double aboveEpsilon = kAboveScale * epsilon;
    const double sliverBound = epsilon * epsilon * kSliverScale;
    // Every sound step makes a new point a vertex: count - 4 steps bound the loop.
    int stepsLeft = count - 4;
    const int firstBudget = vertexLimit > 4 ? vertexLimit - 4 : 0;
    bool converged = false;
    for (int budget = firstBudget; budget > 0 && stepsLeft > 0; --budget, --stepsLeft) {
        HullTriangle* top = MostRising(epsilon);
        if (top == nullptr || top->vmax < 0) {
            converged = true;
            break;
        }
        const int32_t apex = top->vmax;
        isVertex.items[apex] = 1;

        // Extrude every triangle that sees apex, from the last slot down; the
        // ones made here are not visited, and one that an extrusion removed
        // is passed over.
        const int32_t m = WorkingTriangles.count;
        for (int32_t k = m - 1; k >= 0; --k) {
            HullTriangle* s = WorkingTriangles.items[k];
            if (s == nullptr) continue;
            if (AboveTriangle(points, s->vertex[0], s->vertex[1], s->vertex[2], points[apex], aboveEpsilon))
                Extrude(s, apex);
        }

        // Repair the fan: a fan triangle that faces the centre or is a sliver
        // pulls the triangle beyond its outer edge into the fan, at most m times.
        int32_t repairsLeft = m;
        int32_t j = LiveSlotBelow(WorkingTriangles.count);
        while (j >= 0) {
            HullTriangle* s = WorkingTriangles.items[j];
            if (!HasVertex(*s, apex)) break;
            const Vector3& a = points[s->vertex[0]];
            const Vector3& b = points[s->vertex[1]];
            const Vector3& c = points[s->vertex[2]];
            const bool facesInside =
                AboveTriangle(points, s->vertex[0], s->vertex[1], s->vertex[2], centre, aboveEpsilon);
            const bool sliver = Length(Cross(b - a, c - b)) < sliverBound;
            if (facesInside || sliver) {
                HullTriangle* beyond = TriangleWithId(s->neighbour[0]);
                if (beyond == nullptr || repairsLeft == 0) break;
                --repairsLeft;
                Extrude(beyond, apex);
                j = LiveSlotBelow(WorkingTriangles.count);
            } else {
                j = LiveSlotBelow(j);
            }
        }

        // Evaluate the new triangles, walking down to the first one already
        // evaluated; one whose answer is already a vertex has none.
        for (int32_t k = WorkingTriangles.count - 1; k >= 0; --k) {
            HullTriangle* s = WorkingTriangles.items[k];
            if (s == nullptr) continue;
            if (s->vmax >= 0) break;
            const Vector3 n = TriangleNormal(points[s->vertex[0]], points[s->vertex[1]], points[s->vertex[2]]);
            s->vmax = Stable(points, count, n, allow.items);
            if (s->vmax >= 0 && isVertex.items[s->vmax]) {
                s->vmax = -1;
            } else if (s->vmax >= 0) {
                s->rise = Dot(n, points[s->vmax] - points[s->vertex[0]]);
            }
        }
    }
    return FinishGrowth(points, count, isVertex.items, converged, vertexLimit, epsilon);
}

}  // namespace growth
}  // namespace hullsmith

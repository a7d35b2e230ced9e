#include "hull/carve/HullPlanes.h"

#include "hull/core/FarthestPoint.h"
#include "hull/core/GrowHull.h"
#include "hull/core/HullTriangle.h"
#include "hull/core/Trig.h"

namespace hullsmith {

const double gParallelAngleDegrees = 3.0;

namespace {

Vector3 NormalOf(const Vector3* points, const HullTriangle& t) {
    return TriangleNormal(points[t.vertex[0]], points[t.vertex[1]], points[t.vertex[2]]);
}

bool IsZero(const Vector3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Destroys every triangle of the table and empties it, keeping its storage.
void ClearWorkingTriangles() {
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        if (HullTriangle* t = WorkingTriangles.items[slot]) DestroyHullTriangle(t);
    }
    WorkingTriangles.count = 0;
}

// A bevel at every edge (seen once, from the triangle with the smaller id)
// whose two normals are more than the bevel angle apart. False when a bevel
// has no direction.
bool MakeBevels(const Vector3* points, int count, const Vector3* normals, double cosBevel, PodArray<Plane>& bevels) {
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        const HullTriangle* t = WorkingTriangles.items[slot];
        if (t == nullptr) continue;
        const Vector3& nt = normals[slot];
        for (int k = 0; k < 3; ++k) {
            const int32_t m = t->neighbour[k];
            if (m < t->id) continue;
            if (TriangleWithId(m) == nullptr) continue;  // a grown hull has no open edge
            const Vector3& nm = normals[m];
            if (!(Dot(nt, nm) < cosBevel)) continue;

            // The shared edge in t's winding; its cross products with the two
            // normals point away from each triangle, so their sum bisects them.
            const Vector3 e = points[t->vertex[(k + 2) % 3]] - points[t->vertex[(k + 1) % 3]];
            const Vector3 d = IsZero(e) ? nt + nm : Cross(e, nt) + Cross(nm, e);
            if (IsZero(d)) return false;

            const Vector3 n = Normalize(d);
            const int j = FarthestPoint(points, count, n);
            bevels.Push({n, -Dot(n, points[j])});
        }
    }
    return true;
}

// Of two near-parallel triangles the smaller goes (the later one on a tie).
void RemoveNearParallel(const Vector3* points, const Vector3* normals, double cosParallel) {
    HullTriangle** slots = WorkingTriangles.items;
    const int32_t slotCount = WorkingTriangles.count;
    for (int32_t i = 0; i < slotCount; ++i) {
        for (int32_t j = i + 1; j < slotCount && slots[i] != nullptr; ++j) {
            if (slots[j] == nullptr) continue;
            if (!(Dot(normals[i], normals[j]) > cosParallel)) continue;
            const HullTriangle& ti = *slots[i];
            const HullTriangle& tj = *slots[j];
            const double areaI = TwiceAreaSquared(points[ti.vertex[0]], points[ti.vertex[1]], points[ti.vertex[2]]);
            const double areaJ = TwiceAreaSquared(points[tj.vertex[0]], points[tj.vertex[1]], points[tj.vertex[2]]);
            DestroyHullTriangle(areaJ > areaI ? slots[i] : slots[j]);
        }
    }
}

}  // namespace

int HullPlanesWithBevels(const Vector3* points, int count, int vertexLimit, PodArray<Plane>& planes,
                         double bevelAngleDegrees) {
    planes.count = 0;
    if (GrowHull(points, count, vertexLimit) == 0) return 0;

    const double cosParallel = RoundedCos(gParallelAngleDegrees * kCarveDegreesToRadians);
    const double cosBevel = RoundedCos(bevelAngleDegrees * kCarveDegreesToRadians);

    // Every triangle's normal, by slot; a triangle's normal never changes.
    PodArray<Vector3> normals;
    normals.Reserve(WorkingTriangles.count);
    normals.count = WorkingTriangles.count;
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        const HullTriangle* t = WorkingTriangles.items[slot];
        normals.items[slot] = t != nullptr ? NormalOf(points, *t) : Vector3{0, 0, 0};
    }

    PodArray<Plane> bevels;
    if (!MakeBevels(points, count, normals.items, cosBevel, bevels)) {
        bevels.Release();
        normals.Release();
        ClearWorkingTriangles();
        return 0;
    }

    RemoveNearParallel(points, normals.items, cosParallel);

    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        const HullTriangle* t = WorkingTriangles.items[slot];
        if (t == nullptr) continue;
        const Vector3& n = normals.items[slot];
        planes.Push({n, -Dot(n, points[t->vertex[0]])});
    }

    for (int b = 0; b < bevels.count; ++b) {
        const Plane& bevel = bevels.items[b];
        bool parallel = false;
        for (int p = 0; p < planes.count && !parallel; ++p) {
            parallel = Dot(planes.items[p].normal, bevel.normal) > cosParallel;
        }
        if (!parallel) planes.Push(bevel);
    }

    bevels.Release();
    normals.Release();
    ClearWorkingTriangles();
    return 1;
}

}  // namespace hullsmith

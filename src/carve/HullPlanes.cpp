#include "carve/HullPlanes.h"

#include <algorithm>

#include "base/FastPaths.h"
#include "base/Trig.h"
#include "grow/FarthestPoint.h"
#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"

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

// Unit normals less than the parallel angle apart differ by less than its
// chord, 2 sin(1.5 degrees) = 0.05235, on every axis; with room for rounding
// and for normals a little off unit length, pairs further apart along x are
// never parallel.
constexpr double kParallelReach = 0.06;
constexpr double kUnitSlack = 1e-9;  // on the squared length of a normal counted as unit

// Every pair of live slots i < j whose normals are parallel (Dot strictly
// above cosParallel), in ascending (i, j) order. Unit normals are paired
// along a sweep in x; any other normal (zero, huge, not finite) is tried
// against every slot.
void ParallelPairs(const Vector3* normals, double cosParallel, PodArray<uint64_t>& pairs) {
    HullTriangle** slots = WorkingTriangles.items;
    const int32_t slotCount = WorkingTriangles.count;
    PodArray<int32_t> unit;
    PodArray<int32_t> other;
    unit.Reserve(slotCount > 0 ? slotCount : 1);
    other.Reserve(16);
    for (int32_t i = 0; i < slotCount; ++i) {
        if (slots[i] == nullptr) continue;
        const double squared = Dot(normals[i], normals[i]);
        if (squared >= 1 - kUnitSlack && squared <= 1 + kUnitSlack) {
            unit.items[unit.count++] = i;
        } else {
            other.Push(i);
        }
    }
    std::sort(unit.items, unit.items + unit.count, [normals](int32_t a, int32_t b) {
        return normals[a].x < normals[b].x || (normals[a].x == normals[b].x && a < b);
    });
    auto add = [&](int32_t a, int32_t b) {
        const int32_t i = a < b ? a : b;
        const int32_t j = a < b ? b : a;
        if (Dot(normals[i], normals[j]) > cosParallel) pairs.Push((uint64_t(uint32_t(i)) << 32) | uint32_t(j));
    };
    for (int32_t k = 0; k < unit.count; ++k) {
        const double reach = normals[unit.items[k]].x + kParallelReach;
        for (int32_t m = k + 1; m < unit.count && normals[unit.items[m]].x <= reach; ++m)
            add(unit.items[k], unit.items[m]);
    }
    for (int32_t k = 0; k < other.count; ++k) {
        for (int32_t m = 0; m < unit.count; ++m) add(other.items[k], unit.items[m]);
        for (int32_t m = k + 1; m < other.count; ++m) add(other.items[k], other.items[m]);
    }
    std::sort(pairs.items, pairs.items + pairs.count);
    unit.Release();
    other.Release();
}

// Of the two triangles in slots i and j, the smaller goes (j on a tie).
void RemoveSmaller(const Vector3* points, int32_t i, int32_t j) {
    HullTriangle** slots = WorkingTriangles.items;
    const HullTriangle& ti = *slots[i];
    const HullTriangle& tj = *slots[j];
    const double areaI = TwiceAreaSquared(points[ti.vertex[0]], points[ti.vertex[1]], points[ti.vertex[2]]);
    const double areaJ = TwiceAreaSquared(points[tj.vertex[0]], points[tj.vertex[1]], points[tj.vertex[2]]);
    DestroyHullTriangle(areaJ > areaI ? slots[i] : slots[j]);
}

// Of two near-parallel triangles the smaller goes (the later one on a tie),
// pair by pair in slot order, as long as both are still there.
void RemoveNearParallel(const Vector3* points, const Vector3* normals, double cosParallel) {
    HullTriangle** slots = WorkingTriangles.items;
    if (CurrentFastPaths().reference) {
        // Every pair of slots, straightforwardly.
        for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
            for (int32_t j = i + 1; j < WorkingTriangles.count && slots[i] != nullptr; ++j) {
                if (slots[j] != nullptr && Dot(normals[i], normals[j]) > cosParallel) RemoveSmaller(points, i, j);
            }
        }
        return;
    }
    PodArray<uint64_t> pairs;
    ParallelPairs(normals, cosParallel, pairs);
    for (int32_t k = 0; k < pairs.count; ++k) {
        const int32_t i = static_cast<int32_t>(pairs.items[k] >> 32);
        const int32_t j = static_cast<int32_t>(pairs.items[k] & 0xFFFFFFFFu);
        if (slots[i] != nullptr && slots[j] != nullptr) RemoveSmaller(points, i, j);
    }
    pairs.Release();
}

}  // namespace

int HullPlanesWithBevels(const Vector3* points, int count, int vertexLimit, PodArray<Plane>& planes,
                         double bevelAngleDegrees) {
    planes.count = 0;
    if (GrowHull(points, count, vertexLimit) == 0) return 0;

    const double cosParallel = RoundedCos(gParallelAngleDegrees * kDegreesToRadians);
    const double cosBevel = RoundedCos(bevelAngleDegrees * kDegreesToRadians);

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

/*
 * Flattens the triangles GrowHull leaves in the shared WorkingTriangles table into a list of
 * vertex indices, destroying each as it is read; if GrowHull returns 0, the outputs stay
 * untouched.
 */
#include "hull/RawHull.h"
#include "hull/core/GrowHull.h"
#include "hull/core/HullTriangle.h"
#include "hull/core/PodArray.h"

namespace hullsmith {

int TriangulateHull(const Vector3* points, int count, int32_t*& indices, int& triangleCount, int vertexLimit) {
    if (GrowHull(points, count, vertexLimit) == 0) return 0;

    PodArray<int32_t> list;
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        HullTriangle* t = WorkingTriangles.items[slot];
        if (t == nullptr) continue;
        list.Push(t->vertex[0]);
        list.Push(t->vertex[1]);
        list.Push(t->vertex[2]);
        DestroyHullTriangle(t);
    }
    // Three indices per triangle: 12 entries give 4.
    triangleCount = list.count / 3;
    indices = list.Detach();
    WorkingTriangles.Release();
    return 1;
}

}  // namespace hullsmith

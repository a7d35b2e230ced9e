#include <cstdlib>

#include "base/PodArray.h"
#include "finish/RawHull.h"
#include "grow/GrowHull.h"
#include "grow/HullTriangle.h"

namespace hullsmith {

int TriangulateHull(const Vector3* points, int count, int32_t*& indices, int& triangleCount, int vertexLimit) {
    if (GrowHull(points, count, vertexLimit) == 0) return 0;

    // Count the live triangles first, so that the list is allocated once at
    // its final size: it becomes the output's index block, and a doubled
    // block would carry up to twice its size to the end of BuildHull.
    int32_t live = 0;
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        if (WorkingTriangles.items[slot] != nullptr) ++live;
    }
    int32_t* list = nullptr;
    if (live > 0) {
        list = static_cast<int32_t*>(std::malloc(static_cast<size_t>(live) * 3 * sizeof(int32_t)));
        if (list == nullptr) std::abort();
    }
    int32_t at = 0;
    for (int32_t slot = 0; slot < WorkingTriangles.count; ++slot) {
        HullTriangle* t = WorkingTriangles.items[slot];
        if (t == nullptr) continue;
        list[at++] = t->vertex[0];
        list[at++] = t->vertex[1];
        list[at++] = t->vertex[2];
        DestroyHullTriangle(t);
    }
    triangleCount = live;
    indices = list;
    WorkingTriangles.Release();
    return 1;
}

}  // namespace hullsmith

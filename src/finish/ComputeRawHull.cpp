/*
 * Builds the triangle hull by one of two routes, picked by the skin width. Zero takes the grown
 * hull, whose triangles already form the index list; other widths take the carved hull, whose
 * polygon faces FanTriangulate cuts up. Both routes fill the same RawHull and hand over its
 * blocks.
 */
#include <cstdlib>

#include "base/PodArray.h"
#include "carve/CarveHull.h"
#include "finish/RawHull.h"
#include "grow/HullTriangle.h"

namespace hullsmith {

namespace {
constexpr int kCarvePlaneLimit = 35;
constexpr double kCarveBevelAngleDegrees = 120.0;

}  // namespace

void FanTriangulate(const int* faces, int length, PodArray<IndexTriple>& tris) {
    if (length < 1) return;
    const int faceCount = faces[0];
    int at = 1;
    for (int f = 0; f < faceCount && at < length; ++f) {
        const int n = faces[at];
        // The count comes from the list itself, so it must fit in the entries left after it;
        // otherwise the walk stops and keeps the fans already made.
        if (n < 0 || n > length - at - 1) break;
        const int* c = faces + at + 1;
        // A face 4, 7, 8, 9, 5 gives (7, 8, 9) and (7, 9, 5), both wound like the face.
        for (int k = 0; k + 2 < n; ++k) tris.Push(IndexTriple{c[0], c[k + 1], c[k + 2]});
        at += n + 1;
    }
}

bool ComputeRawHull(uint32_t count, Vector3* points, RawHull& raw, int32_t vertexLimit, double skinWidth) {
    if (skinWidth == 0.0) {
        int32_t* indices = nullptr;
        int triangles = 0;
        if (TriangulateHull(points, static_cast<int>(count), indices, triangles, vertexLimit) == 0) return false;
        raw = {count, 3u * static_cast<uint32_t>(triangles), static_cast<uint32_t>(triangles), points, indices};
        return true;
    }

    Vector3* vertices = nullptr;
    int vertexCount = 0;
    int* faces = nullptr;
    int faceLength = 0;
    if (CarveHullFromPoints(points, static_cast<int>(count), vertexLimit, kCarvePlaneLimit, skinWidth,
                            kCarveBevelAngleDegrees, vertices, vertexCount, faces, faceLength) == 0) {
        WorkingTriangles.Release();
        return false;
    }

    PodArray<IndexTriple> tris;
    FanTriangulate(faces, faceLength, tris);
    std::free(faces);

    const uint32_t triangles = static_cast<uint32_t>(tris.count);
    raw = {static_cast<uint32_t>(vertexCount), 3u * triangles, triangles, vertices,
           reinterpret_cast<int32_t*>(tris.Detach())};
    return true;
}

}  // namespace hullsmith

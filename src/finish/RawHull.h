// The hull step between the cleaned points and BuildHull's output.
#pragma once

#include <cstdint>

#include "base/PodArray.h"
#include "base/Vector3.h"

namespace hullsmith {

// A triangle hull whose faces are wound so that (b - a) x (c - b) points out.
// Both arrays are malloc blocks owned by the receiver; on the plain path
// mVertexData is the very point array handed to ComputeRawHull.
struct RawHull {
    uint32_t mVertexCount;  // not every vertex need be used by a face
    uint32_t mIndexCount;   // 3 * mFaceCount
    uint32_t mFaceCount;
    Vector3* mVertexData;
    int32_t* mIndexData;
};

struct IndexTriple {
    int32_t a, b, c;
};

// Cuts every face of a face list (face count, then per face its vertex count
// and vertex numbers) into a fan from the face's first vertex, appending to
// tris. Faces of fewer than three vertices add nothing; a list that ends
// early is read no further than its length.
void FanTriangulate(const int* faces, int length, PodArray<IndexTriple>& tris);

// Whether the triangles (faceCount triples, every entry below vertexCount,
// itself below 2^31) form a closed surface: no triangle repeats a corner, and
// every directed edge occurs once and its reverse once. A carve of a tiny,
// thin cloud can leave two nearly coplanar faces sharing two corners that no
// edge joins, whose fans then share a diagonal. Needs a counter per vertex
// and half an int per corner.
bool IsClosedSurface(const int32_t* indices, uint32_t faceCount, uint32_t vertexCount);

// Plain hull for a skin width of exactly 0 (or -0), else the carved hull cut
// into triangle fans. On false nothing is handed out and raw is not written.
bool ComputeRawHull(uint32_t count, Vector3* points, RawHull& raw, int32_t vertexLimit, double skinWidth);

// Grows the hull and collects its triangles in slot order into a malloc'd
// index list, emptying the working triangle table. 1 on success, 0 when the
// growth fails (nothing written).
int TriangulateHull(const Vector3* points, int count, int32_t*& indices, int& triangleCount, int vertexLimit);

}  // namespace hullsmith

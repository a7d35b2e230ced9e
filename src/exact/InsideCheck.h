// Whether every point lies inside or on a hull, by exact orientation tests:
// the check behind the exact hull's outside distance of 0 (the tool, the
// Python module). Stands alone: any caller of the library may include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hullsmith {
namespace exact {

// vertices: vertexCount points (x, y, z each). Faces: faceCount faces of
// faceSizes[f] vertex numbers each (3 each when faceSizes is null), all in
// indices; a closed convex hull in either winding, or one flat convex
// polygon (as one face or its triangles), or without faces one point or a
// segment (two vertices). Points: count points, stride bytes apart. A point
// equal to a vertex is on the hull; one with an infinite or NaN coordinate is
// not inside.
bool EveryPointInsideOrOn(const double* vertices, size_t vertexCount, const uint32_t* faceSizes,
                          const uint32_t* indices, size_t faceCount, const double* points, size_t count, size_t stride);

}  // namespace exact
}  // namespace hullsmith

// The planes the skin-width hull is carved with: the hull's face planes and
// bevel planes at its sharp edges.
#pragma once

#include "base/PodArray.h"
#include "base/Vector3.h"

namespace hullsmith {

// Two unit normals count as parallel when their dot product is strictly
// greater than the cosine of this angle in degrees.
extern const double gParallelAngleDegrees;

// Grows the hull of the points (GrowHull under the vertex limit) and fills
// planes (count reset to 0 first, storage reused) with one outward unit plane
// per hull triangle that is not near-parallel to a larger one, in slot order,
// followed by a bevel plane for every edge whose triangle normals are more
// than bevelAngleDegrees apart: along the bisector of the two normals,
// through the point farthest along it, and kept only when no plane before it
// is near-parallel. 1 on success; 0 when the hull cannot be grown or a bevel
// has no direction (planes left empty). The working triangle table is left
// empty either way.
int HullPlanesWithBevels(const Vector3* points, int count, int vertexLimit, PodArray<Plane>& planes,
                         double bevelAngleDegrees);

}  // namespace hullsmith

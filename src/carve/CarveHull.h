// The skin-width hull: a box larger than the points is cut by the hull's
// planes, pushed outward by the skin width, one plane at a time.
//
// The result leaves as a vertex array and a FaceList: entry 0 is the face
// count F, then for each face its vertex count n and n vertex numbers,
// counter-clockwise seen from outside; 1 + F + (total vertex count) entries.
#pragma once

#include "base/Vector3.h"
#include "carve/Polytope.h"

namespace hullsmith {

// Smallest cut score that ChooseCutPlane accepts by default (0.01f).
constexpr double kMinimumCutScore = double(0.01f);

// The plane above which the largest share of the polytope's extent along its
// normal lies (earliest on ties), skipping planes that are faces of the
// polytope already or nearly parallel to a face with a vertex below them.
// -1 unless the best score is strictly greater than minScore.
int ChooseCutPlane(const Plane* planes, int planeCount, const Polytope& polytope, double minScore);

// The carving itself: the points' bounding box grown by 2.5 skin widths (its
// sides nearly parallel to a plane moved out by half the points' diagonal),
// cut with at most min(planeLimit, planeCount) of the planes after they are
// pushed outward by skinWidth in place. Sets gPlaneTestEpsilon for the carve.
// A cut is adopted only when its result passes CheckPolytope and
// CheckPolytopeTwins; otherwise the carving stops at the polytope before it.
// The heap polytope belongs to the caller; null for fewer than four points
// and when the grown box is not finite (points near the end of the double
// range).
Polytope* CarvePolytope(const Vector3* points, int count, Plane* planes, int planeCount, int planeLimit,
                        double skinWidth);

// Carves the points' skin-width hull from their grown bounding box with at
// most min(planeLimit, planeCount) cuts. The planes are pushed outward by
// skinWidth in place. Sets gPlaneTestEpsilon for the carve. On success (1)
// vertices and faceList are malloc blocks owned by the caller (free()).
// 0 for fewer than four points or a grown box that is not finite; the
// outputs are then not written.
int CarveHull(const Vector3* points, int count, Plane* planes, int planeCount, int planeLimit, Vector3*& vertices,
              int& vertexCount, int*& faceList, int& faceListLength, double skinWidth);

// HullPlanesWithBevels and CarveHull in one: 1 on success with the outputs
// of CarveHull, 0 (outputs not written) when there are no points or the hull
// planes cannot be made.
int CarveHullFromPoints(const Vector3* points, int count, int vertexLimit, int planeLimit, double skinWidth,
                        double bevelAngleDegrees, Vector3*& vertices, int& vertexCount, int*& faceList,
                        int& faceListLength);

}  // namespace hullsmith

// The merge pass of the point clean-up: near-coincident points become one.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

// For each input point in order (read at stride bytes, each coordinate times
// recip when recip is given): the first kept point within epsilon of it on
// all three axes (strict) takes its place when the new point lies farther
// from centre, squared distances summed z, y, x (strict), and every input
// point the kept point stands for lies within epsilon of the new one on all
// three axes; otherwise the new point merges into the kept point unchanged.
// A point with no such kept point is appended. Writes the kept points to out
// and returns their number; every input point lies within epsilon of one of
// them on all three axes.
//
// Runs from the list of near pairs or on a spatial hash whenever they find
// exactly the kept points the linear search would, and the linear search
// otherwise (and under FastPaths::reference).
//
// known, when given, is what the caller has already found of the points as
// read: their bounding box (lowest and highest coordinate per axis) and
// whether every coordinate is finite. It spares the merge a pass over them.
struct MergeBounds {
    Vector3 lo, hi;
    bool finite;
};
uint32_t MergeNearPoints(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                         const Vector3& centre, double epsilon, Vector3* out, const MergeBounds* known = nullptr);

// The linear search itself: every kept point from index 0 upwards.
uint32_t MergeNearPointsLinear(const double* points, uint32_t stride, uint32_t count, const Vector3* recip,
                               const Vector3& centre, double epsilon, Vector3* out);

}  // namespace hullsmith

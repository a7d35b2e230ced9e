// Cutting a convex polytope with a plane.
#pragma once

#include "carve/Polytope.h"

namespace hullsmith {

// Capacities of the crop's scratch tables.
enum : int {
    CROP_MAX_VERTICES = 256,   // input vertices, and vertices of the result
    CROP_MAX_EDGES = 512,      // input half-edges, and kept half-edges of the result
    CROP_MAX_PLANES = 128,     // faces of the result, cap included
    CROP_MAX_CAP_EDGES = 512,  // half-edges of the cap
};

// What a crop tells besides its result: where each face's run of half-edges
// begins (the result's faces stand one run each, in face order); what of
// each face is new to a check (CheckPolytopeRunFaces), the input having
// passed: nothing of a face of the input taken over whole (every vertex
// under the plane: the same plane, vertices and twins), all of the cap and
// of a face cut where a vertex lies in the plane, and of a face cut without
// one, which keeps its corners under the plane in order and gains the two
// crossings at the ends of its new edge, the corners of the four half-edges
// from the one two before that edge; and whether any vertex of the input
// lay in the plane (within the tolerance).
struct CropReport {
    int16_t runStart[CROP_MAX_PLANES + 1];  // face f's half-edges: runStart[f] .. runStart[f + 1] - 1
    int16_t newCorners[CROP_MAX_PLANES];    // by result face
    bool coplanarVertex;
};

// The part of the polytope under the plane (points not more than
// gPlaneTestEpsilon above it), closed by a cap face in the plane, as a new
// heap polytope owned by the caller. The kept faces keep their order and the
// cap comes last; the input is not changed.
//
// Null when the cut fails: a face's boundary comes back under twice, the
// cap's edges do not chain, the input or the result would not fit the
// scratch tables or the 8-bit vertex and face numbers, or the plane, or a
// vertex where an edge crosses it, is not finite. The report, when asked
// for, is filled in for every face of a result.
//
// With storage (a polytope other than the input, owned by the caller), the
// result is built in it when its arrays have room: the result is then
// storage itself, its former contents overwritten. Otherwise, and on
// failure, storage is left as it was and stays the caller's.
//
// With indicesSound the caller vouches that every vertex, face and twin
// number of the input lies in range and no half-edge is its own twin (so
// for a box, and for a crop's result whose twins passed CheckPolytopeTwins:
// a crop numbers vertices and faces only within its result, and links a
// half-edge only with one emitted before it or with the cap), and those
// tests are left out.
Polytope* CropPolytope(const Polytope& polytope, const Plane& plane, CropReport* report = nullptr,
                       Polytope* storage = nullptr, bool indicesSound = false);

}  // namespace hullsmith

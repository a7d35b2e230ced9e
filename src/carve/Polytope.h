// The convex polytope that the skin-width hull is carved from, in half-edge
// form, with the plane side test shared by all carving code.
//
// Faces are numbered 0 .. F-1; the half-edges of face k stand together in one
// run of mEdges, in counter-clockwise order seen from outside, and the runs
// stand in ascending face order. A half-edge runs from its own mVertex to the
// mVertex of the next half-edge of its run (the last one back to the first).
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/PerThread.h"
#include "base/PodArray.h"
#include "base/Vector3.h"

namespace hullsmith {

struct PolyEdge {
    int16_t mTwin;    // the half-edge along the same edge on the neighbouring face; -1 = not linked
    uint8_t mVertex;  // vertex this half-edge starts at
    uint8_t mFace;    // face it bounds, which is also the index of the face's plane
};
static_assert(sizeof(PolyEdge) == 4, "PolyEdge is a 4-byte record");
static_assert(std::is_same<decltype(PolyEdge::mTwin), int16_t>::value, "twin indices are signed 16-bit");
static_assert(std::is_same<decltype(PolyEdge::mVertex), uint8_t>::value, "vertex indices are 8-bit");
static_assert(std::is_same<decltype(PolyEdge::mFace), uint8_t>::value, "face indices are 8-bit");

struct Polytope {
    PodArray<Vector3> mVertices;
    PodArray<PolyEdge> mEdges;
    PodArray<Plane> mPlanes;  // face k's outward plane is element k
};

// Result of the side test; the values double as bits, so an OR over several
// points tells whether any lies under (1) and whether any lies over (2).
enum PlaneSide : uint8_t {
    SIDE_COPLANAR = 0,
    SIDE_UNDER = 1,
    SIDE_OVER = 2,
};

// Tolerance of every side test of the carving. The carve scales it to the
// size of its box before it starts; 0.001f until the first carve.
extern HULLSMITH_PER_THREAD double gPlaneTestEpsilon;

// Over when more than gPlaneTestEpsilon above the plane, under when more than
// that below it, coplanar otherwise (exactly +-epsilon is coplanar).
inline PlaneSide PlaneSideOf(const Plane& plane, const Vector3& point) {
    const double d = Dot(plane.normal, point) + plane.dist;
    if (d > gPlaneTestEpsilon) return SIDE_OVER;
    if (d < -gPlaneTestEpsilon) return SIDE_UNDER;
    return SIDE_COPLANAR;
}

// A heap polytope with exactly these many elements in each array (an array
// of count 0 has no storage); the caller fills every element in.
Polytope* CreatePolytope(int vertexCount, int edgeCount, int planeCount);

// Releases the three arrays and frees the polytope. Null is ignored.
void DestroyPolytope(Polytope* polytope);

// The cube (0,0,0)-(1,1,1): vertex i has x, y, z = bits 2, 1, 0 of i.
Polytope* MakeUnitCubePolytope();

// The box min-max with the unit cube's topology (min <= max on every axis).
Polytope* MakeBoxPolytope(const Vector3& min, const Vector3& max);

// 1 when no twin is -1 or 255 and every face's vertices lie on its plane and
// wind counter-clockwise about its normal; 0 at the first failed test.
// Neither twin symmetry nor index ranges are examined.
int CheckPolytope(const Polytope& polytope);

// 1 when every twin is a half-edge of the polytope whose own twin points
// back and which runs from the end of its partner to its partner's start,
// and no face passes through a vertex twice (such a face pinches the
// surface while its twins can still pair up). Runs are taken as maximal
// stretches of half-edges on the same face.
int CheckPolytopeTwins(const Polytope& polytope);

// What of a face the run-wise checks below test (newCorners, by face).
enum : int16_t {
    NEW_CORNERS_NONE = -2,  // nothing: the same plane, vertices and twins as a face that passed
    NEW_CORNERS_ALL = -1,   // all of it
};

// CheckPolytope and CheckPolytopeTwins for a polytope whose faces stand one
// run each in face order, as a crop leaves them: face f's half-edges are
// runStarts[f] .. runStarts[f + 1] - 1 (runStarts has one entry more than
// there are faces). With newCorners, only what it names of each face f is
// tested: nothing for NEW_CORNERS_NONE (though the face is still read as
// the face of the others' twins), all for NEW_CORNERS_ALL, and for a
// half-edge k of the face, the plane and winding tests of the corners of
// the four half-edges from k on (cyclically; all of a face of four or
// fewer) and all of its twins: the rest of such a face is known to pass.
// The twin sentinel covers all. The run-wise twin check looks for a vertex
// passed twice in every face it tests but those of NEW_CORNERS_NONE.
int CheckPolytopeRunFaces(const Polytope& polytope, const int16_t* runStarts, const int16_t* newCorners);
int CheckPolytopeRunTwins(const Polytope& polytope, const int16_t* runStarts, const int16_t* newCorners);

}  // namespace hullsmith

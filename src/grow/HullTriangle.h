// The working triangle store: the growing hull as a closed mesh of triangles
// with explicit adjacency, kept in one module-level table (one per thread
// where the library has threads, released when the thread ends).
#pragma once

#include <cstdint>

#include "base/PerThread.h"
#include "base/PodArray.h"

namespace hullsmith {

struct HullTriangle {
    int32_t vertex[3];     // point indices, wound so the normal points out of the hull
    int32_t neighbour[3];  // id of the triangle across the edge opposite vertex[j]; -1 until wired
    int32_t id;            // slot in WorkingTriangles
    int32_t vmax;          // point farthest outside this triangle, -1 when none
    double rise;           // how far vmax lies above the triangle's plane
};

// Slot i holds the triangle whose id is i, or null once it was destroyed.
// Slots are only appended while a hull is built, so ids stay unique. The
// storage a thread leaves behind is freed when the thread ends.
extern HULLSMITH_PER_THREAD PodArrayStore<HullTriangle*> WorkingTriangles;

// The entry NeighbourSlot hands out for an edge a triangle does not have;
// it belongs to no triangle. Reads -1 on a fresh load.
extern HULLSMITH_PER_THREAD int32_t gNoNeighbourSlot;

// Creates the triangle (a, b, c) and appends it to WorkingTriangles.
HullTriangle* CreateHullTriangle(int32_t a, int32_t b, int32_t c);

// Clears the triangle's slot and frees it.
void DestroyHullTriangle(HullTriangle* t);

// The live triangle with this id, or null for a destroyed slot or an id out of range.
HullTriangle* TriangleWithId(int32_t id);

// The neighbour entry of t for the edge a-b (either order), or gNoNeighbourSlot.
int32_t& NeighbourSlot(HullTriangle& t, int32_t a, int32_t b);

// For two triangles on the same three points facing opposite ways: makes the
// triangles outside each edge neighbours of each other.
void FixBackToBack(HullTriangle& s, HullTriangle& t);
void RemoveBackToBack(HullTriangle* s, HullTriangle* t);

// Replaces t by the fan of three triangles joining its edges to apex.
void Extrude(HullTriangle* t, int32_t apex);

// The live triangle with the greatest rise (lowest slot on ties) if that rise
// exceeds epsilon; null otherwise, and on a table without a live triangle.
HullTriangle* MostRising(double epsilon);

}  // namespace hullsmith

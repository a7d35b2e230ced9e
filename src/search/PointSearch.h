// Exact accelerated extreme-point searches for one hull growth.
//
// A tree over the points (Morton order, a fixed number of points per leaf)
// answers FarthestAllowedPoint without a full scan: a node can only hold a
// better point when an upper bound of its points' dot products beats the best
// so far, or ties it and the node holds a lower index. The bound is widened
// far beyond the rounding of any dot product, so the answers are the very
// indices of the plain scans, ties and all.
//
// StableFarthestPoint runs on top of it with two further savings that keep
// its answers: each cone probe's answer is computed once per call and
// recomputed only when the rejected candidate was that answer, and, given a
// point that can never be rejected (a hull vertex), all probes of the call
// scan only the few points that could beat that point for some probe.
//
// Points inside the hull of the hull vertices can never be the farthest
// allowed point again (hull vertices stay allowed), so the growth drops them
// from the tree from time to time. Once few are left, the cone tests scan
// them all side by side instead of walking the tree (the flat set).
//
// The search holds only indices and boxes; the points stay where they are.
// It refuses clouds whose dot products could overflow (non-finite points or
// coordinates beyond 1e150); callers then use the plain scans.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Columns.h"
#include "base/Vector3.h"

namespace hullsmith {

// A node's points lie within radius of centre, within thickness of the
// plane through centre across axis (|Dot(p - centre, axis)| <= thickness)
// and within half of centre on each axis: a disc for a patch of a surface,
// whose bound in a direction near its axis is tight, a ball for a lump, and
// a box, tight in a direction near a coordinate axis (the flat sides of a
// block, of a cube-shaped cloud).
//
// A node on a curved stretch of surface (a sphere, the rounded parts of a
// scanned model) also has a shell: its points lie within shellRadius of the
// shell centre S = centre - shellOffset axis, and seen from S within the cone
// around axis whose half angle has the cosine shellCos and the sine shellSin
// (Dot(p - S, axis) >= shellCos |p - S|). A disc leaves a dense sphere's
// leaves bounded by their sag, a shell by the sphere itself. A node without
// a shell has an infinite shellRadius, and its shell bound is never the least.
struct PointSearchNode {
    Vector3 centre;
    Vector3 axis;      // about unit length
    double radius;     // bounds |p - centre|
    double thickness;  // bounds |Dot(p - centre, axis)|
    double shellOffset;
    double shellRadius;
    double shellCos;
    double shellSin;
    double shellInner;  // bounds |p - S| from below (for the parent's shell)
    float half[3];      // bound |p.x - centre.x|, |p.y - centre.y|, |p.z - centre.z| (rounded up)
    int32_t minIndex;   // lowest point index in the node
    int32_t child;      // first of the children (adjacent), or -1 for a leaf
    int32_t begin;      // leaf: first position in the order array; inner: number of children
    int32_t end;        // leaf: one past the last position; inner: where its children's bounds start in kids
};

// What settles a tie along a coordinate axis without a scan: along +x
// (say) the product of a point with (0, 0, 0) + x-only direction is x times
// the direction's x, exactly monotonic, so the node's greatest x gives an
// exact bound, and when the next lower x of the node rounds below it, only
// the points at the greatest x tie at the bound: the lowest of their
// indices settles a tie with the best so far. Made over the node's points
// when the table is made; the prune only removes points, so it stays sound.
struct PointSearchTie {
    double extreme;  // greatest value along the axis and side (-inf for no point)
    double next;     // greatest value below extreme (-inf for none)
    int32_t lowest;  // lowest index of the points at extreme
};

struct PointSearch {
    const Vector3* points = nullptr;
    int32_t count = 0;
    int32_t* order = nullptr;  // the points still searched, leaf by leaf
    int32_t active = 0;        // how many
    int32_t built = 0;         // how many there were when the tree was built
    PointSearchNode* nodes = nullptr;
    int32_t nodeCount = 0;
    // Per inner node, what its children's bounds need, side by side (see
    // SearchInternal.h): opening a node bounds all its children in lanes.
    double* kids = nullptr;
    size_t kidsCapacity = 0;  // doubles
    int32_t root = -1;
    double magnitude = 0.0;  // largest |coordinate|
    double diagonal = 0.0;   // of the points' bounding box
    // The Morton grid of the first build (cell = (p - gridLow) * gridScale per
    // axis). Pruning keeps the order sorted on it, so a rebuild needs no sort.
    Vector3 gridLow = {0.0, 0.0, 0.0};
    Vector3 gridScale = {0.0, 0.0, 0.0};
    // Per node, the tie tables of +x, -x, +y, -y, +z and -z (values negated
    // for a - side), each made when a search along that axis first needs it
    // (a cloud with exactly flat faces across an axis: a cube, a box-shaped
    // part) and dropped with the nodes.
    PointSearchTie* ties[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

    // Working storage of StableFarthestPoint: the cone candidates.
    int32_t* candidates = nullptr;
    Columns candidateXYZ;  // x, y, z and index columns of candidateCapacity each
    int32_t candidateCapacity = 0;
    int32_t candidateOverflow = 0;  // how many a gathering that found too many held
    // The points StableFarthestPoint confirmed last through this search (a
    // ring): anchors for the candidate sets. The indices, and their x, y and
    // z columns (confirmedCapacity each) for a quick scan.
    int32_t* confirmed = nullptr;
    Columns confirmedXYZ;
    int32_t confirmedCount = 0;
    int32_t confirmedCapacity = 0;
    int32_t confirmedNext = 0;
    // How many candidates recent cone tests tried in turn (a running average in 1/64).
    int32_t roundsTrend = 0;

    // The flat set (see SearchInternal.h): x, y, z, dot and probe-dot
    // blocks of flatCapacity doubles each, then per block of 32 places the
    // columns of FlatScans.cpp (the greatest products, their bounds, where
    // the block lies); the point indices in the tree's order, followed by a
    // block of scratch and the blocks' flags; flatCount points, then
    // not-a-number places up to a multiple of four.
    double* flat = nullptr;
    int32_t* flatIndex = nullptr;
    int32_t* flatScratch = nullptr;
    int32_t flatCount = 0;
    int32_t flatCapacity = 0;
    int32_t flatFound = -1;    // the place of the last answer of the flat scans, or -1
    bool flatCurrent = false;  // holds the tree's allowed points as they are now
    Vector3 flatCentre = {0.0, 0.0, 0.0};
    double flatRadius = 0.0;  // bounds |p - flatCentre| over the set

    // Points set aside at the build (the last reserveCount places of the
    // order array): those inside the hull of the first points of
    // greatest product with the eight diagonals (the keepers; keeper c's
    // diagonal has the signs of c's bits, x in bit 0). While no keeper is
    // rejected each of them loses every direction to a keeper; the first
    // rejection puts them back into the tree.
    int32_t reserveCount = 0;
    int32_t keepers[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool plainOnly = false;  // the tree could not be made again: the plain scans answer
    // Whether the nodes may have shells. Where most leaves get none (a lump,
    // a noisy scan) they cost the builds and the bounds more than they save:
    // the tree is then made and searched without, rebuilds included.
    bool shells = true;
};

// Builds the tree. False (nothing held) when the cloud is too small to gain
// or its dot products could overflow; the plain scans are then used.
bool BuildPointSearch(PointSearch& search, const Vector3* points, int count);
void ReleasePointSearch(PointSearch& search);

// Drops for good every searched point that lies, by a margin far above the
// rounding of any dot product, inside a tetrahedron joining centre to a live
// triangle of WorkingTriangles. centre must lie inside the hull of the hull
// vertices (the mean of the start tetrahedron does) and every triangle corner
// must be a point that stays allowed: such a point is then beaten by a
// triangle corner in every direction, so it never answers a search.
void PruneInsideHull(PointSearch& search, const Vector3& centre);

// FarthestAllowedPoint over the search's points; hint is any allowed point
// (or -1) to start from.
int SearchFarthestAllowed(PointSearch& search, const Vector3& dir, const int32_t* allow, int hint);

// StableFarthestPoint over the search's points. anchor, when not -1, is a
// point whose flag is ALLOW_CONFIRMED (a vertex of the growing hull); it and
// the points confirmed by earlier calls let the cone probes scan a small
// candidate set.
int SearchStableFarthest(PointSearch& search, const Vector3& dir, int32_t* allow, int anchor);

}  // namespace hullsmith

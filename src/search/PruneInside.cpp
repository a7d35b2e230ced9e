// Dropping the points that lie inside the hull of the hull vertices.
#include <cmath>
#include <cstdlib>

#include "base/Counters.h"
#include "base/PodArray.h"
#include "grow/HullTriangle.h"
#include "search/PointSearch.h"
#include "search/SearchInternal.h"

namespace hullsmith {

namespace {
using point_search::IsFinite;
using point_search::kCandidateMaxMagnitude;
using point_search::kCandidateMinMagnitude;

using point_search::kPruneMargin;
// Points removed once the surviving share of the tree's points falls below this.
constexpr double kRebuildShare = 0.5;
// A cell whose corners stand closer than this share of its reach to the
// opposite planes is not used.
constexpr double kThinCell = 1e-4;

// The cone from the centre through one working triangle, as four planes
// with unit normals pointing into the tetrahedron (centre, triangle): three
// through the centre and one edge each, and the triangle's own.
struct ConeCell {
    Vector3 normal[4];
    double offset[4];  // inside: Dot(normal, x) - offset > 0
    int32_t next[3];   // the triangle beyond side plane e
};

bool MakeInwardPlane(const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& opposite, double clearance,
                     Vector3& normal, double& offset) {
    const Vector3 n = Cross(q - p, r - p);
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // Edges from p at a sliver's angle (points a few units in the last
    // place apart, seen from afar) give a cross product as small as its
    // rounding, and a normal pointing anywhere: such a plane decides nothing.
    if (!(len > 0.0) || !(len >= kThinCell * Length(q - p) * Length(r - p))) return false;
    const double inv = 1.0 / len;
    normal = {n.x * inv, n.y * inv, n.z * inv};
    offset = Dot(normal, p);
    double side = Dot(normal, opposite) - offset;
    if (side < 0.0) {
        normal = -normal;
        offset = -offset;
        side = -side;
    }
    return side >= clearance;
}

// A cell is valid when every corner of its tetrahedron stands clear of the
// opposite face.
bool MakeCell(ConeCell& cell, const Vector3* points, const HullTriangle& t, const Vector3& centre, double margin) {
    const Vector3& a = points[t.vertex[0]];
    const Vector3& b = points[t.vertex[1]];
    const Vector3& c = points[t.vertex[2]];
    // A cell much thinner than it is long (the cone of a flat start
    // tetrahedron, say: a cluster beside a far point) has side planes that
    // rounding tilts by more than the margin far out: it decides nothing.
    const double reach = std::fmax(std::fmax(Length(a - centre), Length(b - centre)), Length(c - centre));
    const double clearance = std::fmax(2.0 * margin, kThinCell * reach);
    // Side plane e holds the centre and the edge vertex[e], vertex[e + 1], opposite vertex[e + 2].
    for (int e = 0; e < 3; ++e) cell.next[e] = t.neighbour[(e + 2) % 3];
    return MakeInwardPlane(centre, a, b, c, clearance, cell.normal[0], cell.offset[0]) &&
           MakeInwardPlane(centre, b, c, a, clearance, cell.normal[1], cell.offset[1]) &&
           MakeInwardPlane(centre, c, a, b, clearance, cell.normal[2], cell.offset[2]) &&
           MakeInwardPlane(a, b, c, centre, clearance, cell.normal[3], cell.offset[3]);
}

// The cells of the working triangles a prune reaches, made on the first
// visit: the table's slots (most of them emptied long ago on a large hull)
// only hold where each cell went.
struct ConeCells {
    static constexpr int32_t kUnmade = -1;
    static constexpr int32_t kInvalid = -2;
    int32_t* where = nullptr;  // by slot: the cell's place in made, or kUnmade, kInvalid
    int32_t slots = 0;
    PodArray<ConeCell> made;
    const Vector3* points;
    Vector3 centre;
    double margin;

    // The valid cell of the triangle with this id, or null. Good until the next call.
    const ConeCell* Of(int32_t id) {
        if (id < 0 || id >= slots) return nullptr;
        int32_t& place = where[id];
        if (place == kUnmade) {
            const HullTriangle* t = WorkingTriangles.items[id];
            ConeCell cell;
            if (t == nullptr || !MakeCell(cell, points, *t, centre, margin)) {
                place = kInvalid;
                return nullptr;
            }
            place = made.count;
            made.Push(cell);
        }
        return place >= 0 ? &made.items[place] : nullptr;
    }
};

// Where x lies: the cell of the cone that holds it, found by walking the
// mesh from triangle `at` across the side plane x is behind, with x's
// distances inside the three side planes and the face plane. Leaves `at`
// on that cell; false when the walk fails (an invalid cell, a gap in the
// mesh, or a walk too long).
struct Located {
    const ConeCell* cell;  // good until the next cell is made
    int32_t id;
    double side[3];
    double face;
};

bool Locate(const Vector3& x, ConeCells& cells, int32_t& at, Located& where) {
    constexpr int kMaxSteps = 48;
    int32_t id = at;
    for (int step = 0; step < kMaxSteps; ++step) {
        HULLSMITH_COUNT(kPruneSteps, 1);
        const ConeCell* cell = cells.Of(id);
        if (cell == nullptr) return false;
        int across = -1;
        for (int e = 0; e < 3; ++e) {
            where.side[e] = Dot(cell->normal[e], x) - cell->offset[e];
            if (where.side[e] < 0.0) {
                across = e;
                break;
            }
        }
        if (across < 0) {
            where.cell = cell;
            where.id = id;
            where.face = Dot(cell->normal[3], x) - cell->offset[3];
            at = id;
            return true;
        }
        id = cell->next[across];
    }
    return false;
}

double Smallest(const double side[3]) {
    const double ab = side[0] < side[1] ? side[0] : side[1];
    return ab < side[2] ? ab : side[2];
}

// At least |Dot(n, p - centre)| for every point p of the node, for a unit n:
// with lambda = Dot(n, axis), Dot(n, p - centre) = Dot(n - lambda axis, p -
// centre) + lambda Dot(axis, p - centre), which the disc bounds tightly for
// a plane along the node's patch of surface. Widened far above rounding.
double Reach(const PointSearchNode& node, const Vector3& n) {
    const double lambda = Dot(n, node.axis);
    const Vector3 w = n - node.axis * lambda;
    const double disc = node.radius * (std::sqrt(Dot(w, w)) + 1e-12) + std::fabs(lambda) * node.thickness;
    return (disc < node.radius ? disc : node.radius) * (1.0 + 1e-9);
}

// Where a node's points lie against the cones:
//  Inside: every one at least margin inside the tetrahedron of one cone;
//  Beyond: every one past the face of one triangle, so outside the hull
//          (keeping a point is always safe, so this needs no cone);
//  InCone: every one within one cone, margin clear of its side planes, so
//          that each needs only the face test;
//  Unknown: anything else (across cones, or the walk failed).
enum class BallPlace { Inside, Beyond, InCone, Unknown };

BallPlace PlaceNode(const PointSearchNode& node, double margin, ConeCells& cells, int32_t& at, Located& where) {
    if (!Locate(node.centre, cells, at, where)) return BallPlace::Unknown;
    const ConeCell& cell = *where.cell;
    const double face = Reach(node, cell.normal[3]);
    if (where.face + face < 0.0) return BallPlace::Beyond;
    for (int e = 0; e < 3; ++e) {
        if (where.side[e] - Reach(node, cell.normal[e]) < margin) return BallPlace::Unknown;
    }
    return where.face - face >= margin ? BallPlace::Inside : BallPlace::InCone;
}

// Whether x lies at least margin inside the tetrahedron of some cone. A
// point past the face of the cell at `at` lies outside the hull: no walk.
bool PointInside(const Vector3& x, double margin, ConeCells& cells, int32_t& at) {
    if (const ConeCell* cell = cells.Of(at)) {
        if (Dot(cell->normal[3], x) - cell->offset[3] < 0.0) return false;
    }
    Located where;
    if (!Locate(x, cells, at, where)) return false;
    return where.face >= margin && Smallest(where.side) >= margin;
}

// How far ahead of the walks the points are fetched.
constexpr int32_t kPrefetchAhead = 16;
}  // namespace

void PruneInsideHull(PointSearch& s, const Vector3& centre) {
    HULLSMITH_PHASE(kPrune);
    if (s.magnitude < kCandidateMinMagnitude || s.magnitude > kCandidateMaxMagnitude) return;
    if (!IsFinite(centre) || WorkingTriangles.count == 0 || s.root < 0) return;
    ConeCells cells;
    cells.slots = WorkingTriangles.count;
    cells.where = static_cast<int32_t*>(std::malloc(static_cast<size_t>(cells.slots) * sizeof(int32_t)));
    if (cells.where == nullptr) return;
    // Room for a cell per live triangle, which is as many as a prune can reach.
    int32_t live = 0;
    for (int32_t j = 0; j < cells.slots; ++j) {
        cells.where[j] = ConeCells::kUnmade;
        if (WorkingTriangles.items[j] != nullptr) ++live;
    }
    cells.made.Reserve(live);
    cells.points = s.points;
    cells.centre = centre;
    const double margin = point_search::PruneMarginOf(s);
    cells.margin = margin;
    int32_t at = -1;
    for (int32_t j = WorkingTriangles.count - 1; j >= 0 && at < 0; --j) {
        if (WorkingTriangles.items[j] != nullptr) at = j;
    }

    // Leaves in depth-first order hold ascending ranges of the order array:
    // each keeps its surviving points, moved down to close the gaps, so the
    // tree stays valid (its bounds only grow looser) without a rebuild, and
    // the order keeps its Morton order.
    struct Entry {
        int32_t node;
        BallPlace place;  // of an ancestor, when known
        int32_t cell;     // the cone of an InCone ancestor
    };
    const int32_t active = s.active;
    int32_t written = 0;
    Entry stack[256];
    int top = 0;
    stack[top++] = {s.root, BallPlace::Unknown, -1};
    while (top > 0) {
        Entry e = stack[--top];
        PointSearchNode& node = s.nodes[e.node];
        if (e.place == BallPlace::Unknown || e.place == BallPlace::InCone) {
            // An InCone ancestor's cone may hold a child Inside or Beyond as a whole.
            int32_t walk = e.place == BallPlace::InCone ? e.cell : at;
            Located where;
            const BallPlace place = PlaceNode(node, margin, cells, walk, where);
            if (place != BallPlace::Unknown) {
                e.place = place;
                e.cell = where.id;
            }
            at = walk;
        }
        if (node.child >= 0) {
            for (int32_t c = node.begin - 1; c >= 0; --c) stack[top++] = {node.child + c, e.place, e.cell};
            continue;
        }
        const int32_t from = node.begin, to = node.end;
        node.begin = written;
        if (e.place == BallPlace::Beyond) {
            for (int32_t k = from; k < to; ++k) s.order[written++] = s.order[k];
        } else if (e.place == BallPlace::InCone) {
            // Within the cone and margin clear of its sides: inside exactly when margin under its face.
            const ConeCell& cell = *cells.Of(e.cell);
            const Vector3 n = cell.normal[3];
            const double offset = cell.offset[3] + margin;
            for (int32_t k = from; k < to; ++k) {
                if (k + kPrefetchAhead < active) Prefetch(s.points + s.order[k + kPrefetchAhead]);
                const int32_t i = s.order[k];
                if (Dot(n, s.points[i]) - offset >= 0.0) continue;
                s.order[written++] = i;
            }
        } else if (e.place == BallPlace::Unknown) {
            for (int32_t k = from; k < to; ++k) {
                if (k + kPrefetchAhead < active) Prefetch(s.points + s.order[k + kPrefetchAhead]);
                const int32_t i = s.order[k];
                if (PointInside(s.points[i], margin, cells, at)) continue;
                s.order[written++] = i;
            }
        }
        node.end = written;
    }
    std::free(cells.where);
    HULLSMITH_COUNT(kPrunes, 1);
    HULLSMITH_COUNT(kPrunedPoints, s.active - written);
    s.active = written;
    s.flatCurrent = false;  // made again from the points left, when they are few
    // Tighter bounds once enough of the points have gone.
    if (s.active < kRebuildShare * s.built) {
        HULLSMITH_PHASE(kRebuild);
        point_search::RebuildTree(s);
    }
}

}  // namespace hullsmith

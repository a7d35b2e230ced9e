// Dropping the points that lie inside the hull of the hull vertices.
#include <cmath>
#include <cstdlib>

#include "hull/core/HullTriangle.h"
#include "hull/core/PodArray.h"
#include "hull/core/PointSearch.h"
#include "hull/core/PointSearchInternal.h"

namespace hullsmith {

namespace {
using point_search::IsFinite;
using point_search::kCandidateMaxMagnitude;
using point_search::kCandidateMinMagnitude;

// A point this far (times the largest coordinate) inside the hull of the hull
// vertices loses every direction to one of them, whatever the rounding.
constexpr double kPruneMargin = 4e-12;

// The cone from the centre through one working triangle, as four planes
// with unit normals pointing into the tetrahedron (centre, triangle): three
// through the centre and one edge each, and the triangle's own.
struct ConeCell {
    Vector3 normal[4];
    double offset[4];  // inside: Dot(normal, x) - offset > 0
    bool valid;        // every corner stands clear of the opposite face
    bool made;
};

bool MakeInwardPlane(const Vector3& p, const Vector3& q, const Vector3& r, const Vector3& opposite, double clearance,
                     Vector3& normal, double& offset) {
    const Vector3 n = Cross(q - p, r - p);
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0)) return false;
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

void MakeCell(ConeCell& cell, const Vector3* points, const HullTriangle& t, const Vector3& centre, double margin) {
    const Vector3& a = points[t.vertex[0]];
    const Vector3& b = points[t.vertex[1]];
    const Vector3& c = points[t.vertex[2]];
    const double clearance = 2.0 * margin;
    cell.valid = MakeInwardPlane(centre, a, b, c, clearance, cell.normal[0], cell.offset[0]) &&
                 MakeInwardPlane(centre, b, c, a, clearance, cell.normal[1], cell.offset[1]) &&
                 MakeInwardPlane(centre, c, a, b, clearance, cell.normal[2], cell.offset[2]) &&
                 MakeInwardPlane(a, b, c, centre, clearance, cell.normal[3], cell.offset[3]);
    cell.made = true;
}

// Whether x lies at least margin inside the tetrahedron joining the centre to
// some working triangle, found by walking the mesh from triangle `at` across
// the edge whose side plane x is behind. Leaves `at` where the walk ended.
// The cells of the triangles a prune has walked through, by slot.
struct ConeCells {
    int32_t* index;  // slot -> entry in cells, or -1
    PodArray<ConeCell> cells;

    ConeCell& Of(int32_t slot) {
        if (index[slot] < 0) {
            index[slot] = cells.count;
            ConeCell fresh;
            fresh.made = false;
            cells.Push(fresh);
        }
        return cells.items[index[slot]];
    }
};

// depth (at least margin) is how far inside x must lie.
enum class BallPlace { Inside, Beyond, Unknown };

// Where the ball of radius around x lies: Inside, at least depth inside the
// tetrahedron joining the centre to some working triangle; Beyond, within
// the cone of one triangle but past its face by more than radius less margin
// (so no point of it lies margin inside any of these tetrahedra, which do
// not overlap); Unknown otherwise. Walks the mesh from triangle `at` across
// the edge whose side plane x is behind and leaves `at` where the walk ended.
BallPlace PlaceBall(const Vector3& x, double radius, const Vector3* points, const Vector3& centre, double margin,
                    double depth, ConeCells& cells, int32_t& at) {
    constexpr int kMaxSteps = 48;
    for (int step = 0; step < kMaxSteps; ++step) {
        const HullTriangle* t = TriangleWithId(at);
        if (t == nullptr) return BallPlace::Unknown;
        ConeCell& cell = cells.Of(at);
        if (!cell.made) MakeCell(cell, points, *t, centre, margin);
        if (!cell.valid) return BallPlace::Unknown;
        int across = -1;
        double side[3];
        for (int e = 0; e < 3 && across < 0; ++e) {
            side[e] = Dot(cell.normal[e], x) - cell.offset[e];
            if (side[e] < 0.0) across = e;
        }
        if (across < 0) {
            const double face = Dot(cell.normal[3], x) - cell.offset[3];
            if (face >= depth && side[0] >= depth && side[1] >= depth && side[2] >= depth) return BallPlace::Inside;
            const double clear = radius + margin;
            if (radius > 0.0 && face + clear < margin && side[0] >= clear && side[1] >= clear && side[2] >= clear) {
                return BallPlace::Beyond;
            }
            return BallPlace::Unknown;
        }
        // Side plane e holds the centre and the edge vertex[e], vertex[e + 1], opposite vertex[e + 2].
        at = t->neighbour[(across + 2) % 3];
    }
    return BallPlace::Unknown;
}

bool InsideSomeCone(const Vector3& x, const Vector3* points, const Vector3& centre, double margin, ConeCells& cells,
                    int32_t& at) {
    return PlaceBall(x, 0.0, points, centre, margin, margin, cells, at) == BallPlace::Inside;
}
}  // namespace

void PruneInsideHull(PointSearch& s, const Vector3& centre) {
    if (s.magnitude < kCandidateMinMagnitude || s.magnitude > kCandidateMaxMagnitude) return;
    if (!IsFinite(centre) || WorkingTriangles.count == 0) return;
    ConeCells cells;
    cells.index = static_cast<int32_t*>(std::malloc(static_cast<size_t>(WorkingTriangles.count) * sizeof(int32_t)));
    if (cells.index == nullptr) return;
    for (int32_t j = 0; j < WorkingTriangles.count; ++j) cells.index[j] = -1;
    int32_t at = -1;
    for (int32_t j = WorkingTriangles.count - 1; j >= 0 && at < 0; --j) {
        if (WorkingTriangles.items[j] != nullptr) at = j;
    }
    const double margin = kPruneMargin * s.magnitude;
    // Leaves in depth-first order hold ascending ranges of the order array:
    // each keeps its surviving points, moved down to close the gaps, so the
    // tree stays valid (its bounds only grow looser) without a rebuild.
    // A node whose ball lies that deep inside one cone goes as a whole.
    int32_t written = 0;
    struct Entry {
        int32_t node;
        BallPlace place;  // of an ancestor, when known
    };
    // A node whose ball lies wholly beyond the face of one cone keeps all
    // its points without a walk per point.
    Entry stack[256];
    int top = 0;
    if (s.root >= 0) stack[top++] = {s.root, BallPlace::Unknown};
    while (top > 0) {
        const Entry e = stack[--top];
        PointSearchNode& node = s.nodes[e.node];
        BallPlace place = e.place;
        if (place == BallPlace::Unknown) {
            int32_t walk = at;
            const double radius = node.radius * (1.0 + 1e-9);
            place = PlaceBall(node.centre, radius, s.points, centre, margin, margin + radius, cells, walk);
            if (place != BallPlace::Unknown) at = walk;
        }
        if (node.child >= 0) {
            for (int32_t c = node.begin - 1; c >= 0; --c) stack[top++] = {node.child + c, place};
            continue;
        }
        const int32_t from = node.begin, to = node.end;
        node.begin = written;
        if (place == BallPlace::Beyond) {
            for (int32_t k = from; k < to; ++k) s.order[written++] = s.order[k];
        } else if (place == BallPlace::Unknown) {
            for (int32_t k = from; k < to; ++k) {
                const int32_t i = s.order[k];
                int32_t walk = at;
                if (InsideSomeCone(s.points[i], s.points, centre, margin, cells, walk)) {
                    at = walk;
                    continue;
                }
                s.order[written++] = i;
            }
        }
        node.end = written;
    }
    std::free(cells.index);
    s.active = written;
    // Tighter bounds once a quarter of the points has gone.
    if (s.active < s.built - s.built / 4) point_search::BuildTree(s);
}

}  // namespace hullsmith

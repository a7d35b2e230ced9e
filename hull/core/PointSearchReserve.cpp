// The points set aside before the tree is built: those inside the
// hexahedron of the cloud's extremes along the eight diagonals.
#include <cmath>

#include "hull/core/FarthestPoint.h"
#include "hull/core/PointSearchInternal.h"

namespace hullsmith {

int32_t gReserveFrom = 16384;

namespace point_search {

namespace {

// Keeper c is the extreme along the diagonal whose signs are c's bits: bit 0
// for x, bit 1 for y, bit 2 for z (set: +).
constexpr int kKeepers = 8;
constexpr int kFaces = 12;

// The hexahedron's faces: each side (the four keepers with one bit fixed)
// split into two triangles, with unit normals pointing out.
struct Hexahedron {
    Vector3 normal[kFaces];
    double offset[kFaces];  // inside: Dot(normal, x) < offset
    // A ball well inside every face, which settles most points inside with
    // one distance: centre and squared radius.
    Vector3 centre;
    double inner2;
};

// The plane through keepers a, b, c pointing away from keeper `away`, or
// false when it does not bound the keepers' hull: every other keeper must lie
// well inside it, and the triangle be far from a sliver, so that its rounded
// normal stays true to well within the margin.
bool MakeFace(const PointSearch& s, const int32_t* keepers, int a, int b, int c, int away, double margin,
              Vector3& normal, double& offset) {
    const Vector3& pa = s.points[keepers[a]];
    const Vector3 ab = s.points[keepers[b]] - pa, ac = s.points[keepers[c]] - pa;
    Vector3 n = Cross(ab, ac);
    const double length = Length(n);
    if (!(length > 0.0) || !(length >= 1e-3 * Length(ab) * Length(ac))) return false;
    n = n * (1.0 / length);
    if (Dot(n, s.points[keepers[away]] - pa) > 0.0) n = n * -1.0;
    offset = Dot(n, pa);
    for (int k = 0; k < kKeepers; ++k) {
        if (k == a || k == b || k == c) continue;
        if (!(Dot(n, s.points[keepers[k]]) < offset - margin)) return false;
    }
    normal = n;
    return true;
}

// The twelve faces, or false when the keepers' hull is not such a
// hexahedron (or too thin). A side's four keepers go round it in the order of
// their two free bits 00, 10, 11, 01; of its two splits into triangles the
// one whose triangles both bound the hull is taken.
bool MakeHexahedron(const PointSearch& s, const int32_t* keepers, double margin, Hexahedron& out) {
    int face = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            const int b1 = 1 << ((axis + 1) % 3), b2 = 1 << ((axis + 2) % 3);
            const int fixed = side << axis;
            const int corner[4] = {fixed, fixed | b1, fixed | b1 | b2, fixed | b2};
            const int away = fixed ^ (1 << axis);  // a keeper of the opposite side
            bool made = false;
            for (int split = 0; split < 2 && !made; ++split) {
                const int* q = corner;
                const int r0 = q[split], r1 = q[split + 1], r2 = q[(split + 2) % 4], r3 = q[(split + 3) % 4];
                made = MakeFace(s, keepers, r0, r1, r2, away, margin, out.normal[face], out.offset[face]) &&
                       MakeFace(s, keepers, r0, r2, r3, away, margin, out.normal[face + 1], out.offset[face + 1]);
            }
            if (!made) return false;
            face += 2;
        }
    }
    // The keepers' mean and its least distance to a face, less twice the
    // margin: a point nearer than that lies a margin inside every face with
    // room for all rounding (the squares are compared with room to spare).
    Vector3 centre = {0.0, 0.0, 0.0};
    for (int k = 0; k < kKeepers; ++k) centre = centre + s.points[keepers[k]];
    centre = centre * (1.0 / kKeepers);
    double inner = HUGE_VAL;
    for (int f = 0; f < kFaces; ++f) {
        const double room = out.offset[f] - Dot(out.normal[f], centre);
        inner = room < inner ? room : inner;
    }
    inner -= 2.0 * margin;
    out.centre = centre;
    out.inner2 = inner > 0.0 ? inner * inner * (1.0 - 1e-9) : -1.0;
    return true;
}

bool Inside(const Hexahedron& h, const Vector3& p, double margin) {
    const Vector3 d = p - h.centre;
    if (Dot(d, d) < h.inner2) return true;
    for (int f = 0; f < kFaces; ++f) {
        if (!(Dot(h.normal[f], p) < h.offset[f] - margin)) return false;
    }
    return true;
}

}  // namespace

void SetAsideReserve(PointSearch& s) {
    const int32_t count = s.active;
    if (count < gReserveFrom || s.magnitude < kCandidateMinMagnitude || s.magnitude > kCandidateMaxMagnitude) return;
    // The first point of least and of greatest x + y + z, -x + y + z,
    // x - y + z and -x - y + z (the least of a sum is the greatest along the
    // opposite diagonal).
    int32_t keepers[kKeepers];
    double high[4], low[4];
    for (int d = 0; d < 4; ++d) high[d] = low[d] = 0.0;
    for (int k = 0; k < kKeepers; ++k) keepers[k] = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& p = s.points[i];
        const double sum[4] = {p.x + p.y + p.z, -p.x + p.y + p.z, p.x - p.y + p.z, -p.x - p.y + p.z};
        for (int d = 0; d < 4; ++d) {
            // Diagonal d's positive end has bits (d & 1 ? 0 : 1, d & 2 ? 0 : 1, 1).
            const int plus = ((d & 1) ? 0 : 1) | ((d & 2) ? 0 : 2) | 4;
            if (i == 0 || sum[d] > high[d]) {
                high[d] = sum[d];
                keepers[plus] = i;
            }
            if (i == 0 || sum[d] < low[d]) {
                low[d] = sum[d];
                keepers[plus ^ 7] = i;
            }
        }
    }
    for (int a = 0; a < kKeepers; ++a) {
        for (int b = a + 1; b < kKeepers; ++b) {
            if (keepers[a] == keepers[b]) return;
        }
    }
    // Inside by this margin, a point loses every direction to a keeper
    // whatever the rounding (as for the prune).
    const double margin = kPruneMargin * s.magnitude;
    Hexahedron hexahedron;
    if (!MakeHexahedron(s, keepers, margin, hexahedron)) return;
    // The points kept searched stay in front in their order; those set aside
    // go to the back of the order array.
    int32_t* order = s.order;
    int32_t front = 0;
    int32_t back = count;
    for (int32_t i = 0; i < count; ++i) {
        if (Inside(hexahedron, s.points[i], margin)) {
            order[--back] = i;
        } else {
            order[front++] = i;
        }
    }
    s.active = front;
    s.reserveCount = count - front;
    for (int k = 0; k < kKeepers; ++k) s.keepers[k] = keepers[k];
}

bool KeeperRejected(const PointSearch& s, const int32_t* allow) {
    if (s.reserveCount == 0) return false;
    for (const int32_t k : s.keepers) {
        if (allow[k] == ALLOW_REJECTED) return true;
    }
    return false;
}

}  // namespace point_search
}  // namespace hullsmith

// Quickhull with exact decisions.
//
// Every choice that shapes the hull (a point outside a face, a face seen
// from a new point, two neighbours in one plane, a corner of a facet) is an
// exact orientation test; only the choice of which outside point to add
// next uses the rounded distance, which changes the work, not the result.
// A face sees a point only when the point is strictly above its plane, so a
// point in the plane of a face never splits it: coplanar neighbours come
// out as separate triangles and are merged into facets at the end, where
// the points left on facet edges and inside facets drop out.
#include "ExactHull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

#include "Predicates.h"
#include "ShortList.h"

namespace hullsmith {
namespace exact {
namespace {

struct P3 {
    double x[3];
};

constexpr int32_t kNone = -1;

// The points, the cloud's own or scaled; clouds of up to 16 points need no
// allocation for them.
using Points = ShortList<P3, 16>;

struct Face {
    double a[3];   // the first vertex
    double n[3];   // filter data of the plane (see PlaneTest)
    double bound;  // static filter: |det| above it decides for any point of the cloud
    double perm[3];
    uint32_t v[3];
    int32_t nb[3];  // the face across edge v[i] -> v[(i + 1) % 3]
    unsigned zero;  // normal components that are exactly zero
    int32_t head;   // first outside point, then through nextPoint
    int32_t far;    // the outside point farthest above the plane
    double farDistance;
    uint32_t mark;  // step in which the face was last tested
    int8_t visible;
    int8_t alive;
};

class Quickhull {
public:
    Quickhull(const Points& pts) : p_(pts), n_(static_cast<uint32_t>(pts.size())) {
        // The box's extent bounds every |d - a| of the filter (rounding is
        // monotone), so perm . extent bounds the permanent for every point.
        double lo[3] = {pts[0].x[0], pts[0].x[1], pts[0].x[2]}, hi[3] = {lo[0], lo[1], lo[2]};
        for (const P3& p : pts)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p.x[k]);
                hi[k] = std::max(hi[k], p.x[k]);
            }
        for (int k = 0; k < 3; ++k) extent_[k] = hi[k] - lo[k];
    }

    // Builds the triangulated hull from a starting tetrahedron; false when
    // the cloud has no volume (shape_ then tells which case).
    bool Build();

    ShortList<Face, 40> faces_;
    uint32_t* alias_ = nullptr;  // per point: lowest index of an identical point, for the apexes
    HullShape shape_ = HullShape::kNone;
    uint32_t seed_[4] = {0, 0, 0, 0};

    const double* P(uint32_t i) const { return p_[i].x; }

    void SetPlane(Face& f) const {
        PlaneTest t;
        t.Set(P(f.v[0]), P(f.v[1]), P(f.v[2]));
        std::memcpy(f.n, t.n, sizeof f.n);
        std::memcpy(f.perm, t.perm, sizeof f.perm);
        std::memcpy(f.a, P(f.v[0]), sizeof f.a);
        f.zero = t.zero;
        // Above 2^-1000 underflow cannot matter (see the filter's floor); the
        // factor's extra 1 % covers the rounding of this sum.
        const double most = t.perm[0] * extent_[0] + t.perm[1] * extent_[1] + t.perm[2] * extent_[2];
        f.bound = std::max(1.01 * kOrient3dBound * most, 0x1p-1000);
        if (!(f.bound < INFINITY)) f.bound = INFINITY;
    }

    // Sign of the point against the face's plane, exactly; distance gets the
    // rounded determinant.
    int Side(const Face& f, uint32_t q, double& distance) const {
        const double* a = f.a;
        const double* d = P(q);
        const double dx = d[0] - a[0], dy = d[1] - a[1], dz = d[2] - a[2];
        const double det = f.n[0] * dx + f.n[1] * dy + f.n[2] * dz;
        distance = det;
        if (std::fabs(det) > f.bound) return det > 0 ? 1 : -1;
        const double perm = f.perm[0] * std::fabs(dx) + f.perm[1] * std::fabs(dy) + f.perm[2] * std::fabs(dz);
        if (std::fabs(det) > kOrient3dBound * perm && perm >= kFilterFloor) return det > 0 ? 1 : -1;
        if (PlaneTest::ExactlyZero(f.zero, dx, dy, dz)) return 0;
        return Orient3dExact(a, P(f.v[1]), P(f.v[2]), d);
    }

private:
    int32_t NewFace(uint32_t a, uint32_t b, uint32_t c) {
        int32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            id = static_cast<int32_t>(faces_.size());
            faces_.emplace_back();
        }
        Face& f = faces_[id];
        f.v[0] = a;
        f.v[1] = b;
        f.v[2] = c;
        f.nb[0] = f.nb[1] = f.nb[2] = kNone;
        f.head = kNone;
        f.far = kNone;
        f.farDistance = 0.0;
        f.mark = 0;
        f.visible = 0;
        f.alive = 1;
        SetPlane(f);
        return id;
    }

    void Assign(int32_t faceId, uint32_t q, double distance) {
        Face& f = faces_[faceId];
        nextPoint_[q] = f.head;
        f.head = static_cast<int32_t>(q);
        if (f.far == kNone || distance > f.farDistance) {
            f.far = static_cast<int32_t>(q);
            f.farDistance = distance;
        }
    }

    bool Seed();
    void AddPoint(int32_t faceId);

    struct InnerBall {
        double centre[3] = {0, 0, 0};
        double radius2 = 0;  // 0: none
    };
    static constexpr uint32_t kInnerBallFrom = 256;  // points
    InnerBall FindInnerBall(const uint32_t* extremes) const;
    static constexpr uint32_t kNoPoint = 0xffffffffu;
    template <typename Distance, typename Passes>
    uint32_t Choose(const uint32_t* extremes, Distance distance, Passes passes) const;

    const Points& p_;
    uint32_t n_;
    double extent_[3];
    ShortList<int32_t, 48> perPoint_;  // nextPoint_, scratch_ and alias_ in one block
    int32_t* nextPoint_ = nullptr;
    int32_t* scratch_ = nullptr;  // per point: the new face whose horizon edge starts there
    ShortList<int32_t, 32> free_;
    ShortList<int32_t, 32> pending_;
    ShortList<int32_t, 32> visibleFaces_;
    ShortList<int32_t, 32> newFaces_;
    struct HorizonEdge {
        uint32_t from, to;
        int32_t other;
    };
    ShortList<HorizonEdge, 32> horizon_;
    uint32_t step_ = 0;
};

bool SameCoordinates(const P3& a, const P3& b) { return a.x[0] == b.x[0] && a.x[1] == b.x[1] && a.x[2] == b.x[2]; }

// The point of the largest rounded distance among the extremes, then among
// all points, that passes the exact test; else the first point that does;
// kNoPoint when none does.
template <typename Distance, typename Passes>
uint32_t Quickhull::Choose(const uint32_t* extremes, Distance distance, Passes passes) const {
    for (int round = 0; round < 2; ++round) {
        uint32_t best = kNoPoint;
        double most = 0.0;
        const uint32_t count = round == 0 ? 14 : n_;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t i = round == 0 ? extremes[k] : k;
            const double e = distance(i);
            if (e > most) {  // NaN never wins
                most = e;
                best = i;
            }
        }
        if (best != kNoPoint && passes(best)) return best;
    }
    for (uint32_t i = 0; i < n_; ++i)
        if (passes(i)) return i;
    return kNoPoint;
}

// The starting tetrahedron: the two points farthest apart on the axis of
// largest extent, the point farthest from their line and the point farthest
// from their plane, each checked exactly (with an exact search when the
// rounded choice is degenerate).
bool Quickhull::Seed() {
    // One pass for the extremes along the axes and the four diagonals.
    uint32_t lo[7] = {0, 0, 0, 0, 0, 0, 0}, hi[7] = {0, 0, 0, 0, 0, 0, 0};
    double loValue[7], hiValue[7];
    auto along = [](const double* q, double* values) {
        values[0] = q[0];
        values[1] = q[1];
        values[2] = q[2];
        values[3] = q[0] + q[1] + q[2];  // may overflow to an infinity, never to NaN
        values[4] = q[0] + q[1] - q[2];
        values[5] = q[0] - q[1] + q[2];
        values[6] = -q[0] + q[1] + q[2];
    };
    along(P(0), loValue);
    along(P(0), hiValue);
    for (uint32_t i = 1; i < n_; ++i) {
        double values[7];
        along(P(i), values);
        for (int k = 0; k < 7; ++k) {
            if (values[k] < loValue[k]) {
                loValue[k] = values[k];
                lo[k] = i;
            }
            if (values[k] > hiValue[k]) {
                hiValue[k] = values[k];
                hi[k] = i;
            }
        }
    }
    uint32_t extremes[14];
    for (int k = 0; k < 7; ++k) {
        extremes[2 * k] = lo[k];
        extremes[2 * k + 1] = hi[k];
    }
    int axis = -1;
    double widest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double w = p_[hi[k]].x[k] - p_[lo[k]].x[k];  // may be infinite, never NaN
        if (p_[hi[k]].x[k] > p_[lo[k]].x[k] && (axis < 0 || w > widest)) {
            axis = k;
            widest = w;
        }
    }
    if (axis < 0) {
        shape_ = HullShape::kPoint;
        seed_[0] = 0;
        return false;
    }
    const uint32_t a = lo[axis], b = hi[axis];
    seed_[0] = a;
    seed_[1] = b;

    // Third point: the extreme farthest from the line, by rounded cross
    // products; when that is on the line, the farthest point of all; when
    // that is too, the first point off the line (exactly).
    const double* pa = P(a);
    const double* pb = P(b);
    const double ab[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    auto fromLine = [&](uint32_t i) {
        const double* q = P(i);
        const double aq[3] = {q[0] - pa[0], q[1] - pa[1], q[2] - pa[2]};
        return std::fabs(ab[1] * aq[2] - ab[2] * aq[1]) + std::fabs(ab[2] * aq[0] - ab[0] * aq[2]) +
               std::fabs(ab[0] * aq[1] - ab[1] * aq[0]);
    };
    auto offLine = [&](uint32_t i) { return i != a && !Collinear3d(pa, pb, P(i)); };
    const uint32_t c = Choose(extremes, fromLine, offLine);
    if (c == kNoPoint) {
        shape_ = HullShape::kSegment;
        return false;
    }
    seed_[2] = c;

    // Fourth point: farthest from the plane, the same way.
    PlaneTest plane;
    plane.Set(pa, pb, P(c));
    auto fromPlane = [&](uint32_t i) {
        bool sure;
        return std::fabs(plane.Estimate(P(i), sure));
    };
    auto offPlane = [&](uint32_t i) { return plane.Sign(P(i)) != 0; };
    const uint32_t d = Choose(extremes, fromPlane, offPlane);
    if (d == kNoPoint) {
        shape_ = HullShape::kPolygon;
        return false;
    }
    seed_[3] = d;
    shape_ = HullShape::kPolytope;

    // The four faces, each wound so that the fourth point is below it.
    const uint32_t s[4] = {a, b, c, d};
    const int tri[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {1, 2, 3, 0}, {2, 0, 3, 1}};
    int32_t ids[4];
    for (int f = 0; f < 4; ++f) {
        uint32_t v0 = s[tri[f][0]], v1 = s[tri[f][1]], v2 = s[tri[f][2]];
        if (Orient3d(P(v0), P(v1), P(v2), P(s[tri[f][3]])) > 0) std::swap(v1, v2);
        ids[f] = NewFace(v0, v1, v2);
    }
    for (int f = 0; f < 4; ++f)
        for (int e = 0; e < 3; ++e) {
            Face& face = faces_[ids[f]];
            const uint32_t from = face.v[e], to = face.v[(e + 1) % 3];
            for (int g = 0; g < 4; ++g) {
                if (g == f) continue;
                const Face& other = faces_[ids[g]];
                for (int k = 0; k < 3; ++k)
                    if (other.v[k] == to && other.v[(k + 1) % 3] == from) face.nb[e] = ids[g];
            }
        }

    // Every other point goes to the first face that it lies above, but for
    // those surely inside the ball in the hull of extremes.
    InnerBall ball;
    if (n_ >= kInnerBallFrom) ball = FindInnerBall(extremes);
    for (uint32_t i = 0; i < n_; ++i) {
        if (i == a || i == b || i == c || i == d) continue;
        if (ball.radius2 > 0) {
            const double dx = p_[i].x[0] - ball.centre[0], dy = p_[i].x[1] - ball.centre[1],
                         dz = p_[i].x[2] - ball.centre[2];
            if (dx * dx + dy * dy + dz * dz < ball.radius2) continue;
        }
        bool placed = false;
        for (int f = 0; f < 4 && !placed; ++f) {
            double distance;
            if (Side(faces_[ids[f]], i, distance) > 0) {
                Assign(ids[f], i, distance);
                placed = true;
            }
        }
        if (!placed)
            for (uint32_t corner : s)
                if (SameCoordinates(p_[i], p_[corner]) && i < alias_[corner]) alias_[corner] = i;
    }
    for (int f = 0; f < 4; ++f)
        if (faces_[ids[f]].head != kNone) pending_.push_back(ids[f]);
    return true;
}

// A ball surely inside the hull of the cloud's extremes along the axes and
// the four diagonals (from Seed): the points in it are inside the hull, never vertices,
// and need no plane test (most of a ball or a cube's cloud). The radius
// keeps clear of every rounding: each plane's distance from the centre
// less a bound on its error, and the error of the test's own distance.
Quickhull::InnerBall Quickhull::FindInnerBall(const uint32_t* extremes) const {
    InnerBall ball;
    Points few;
    for (int k = 0; k < 14; ++k) few.push_back(p_[extremes[k]]);
    Quickhull inner(few);
    if (!inner.Build()) return ball;
    // The centre: the mean of the extremes; the scale of rounding: the
    // largest coordinate in play.
    double centre[3] = {0, 0, 0}, scale = 0.0;
    for (const P3& q : few)
        for (int k = 0; k < 3; ++k) {
            centre[k] += q.x[k] / static_cast<double>(few.size());
            scale = std::max(scale, std::fabs(q.x[k]));
        }
    for (double c : centre) scale = std::max(scale, std::fabs(c));
    const double ulp = kUnitRoundoff * scale;
    double radius = INFINITY;
    for (const Face& f : inner.faces_) {
        if (!f.alive) continue;
        const double* a = few[f.v[0]].x;
        const double* b = few[f.v[1]].x;
        const double* c = few[f.v[2]].x;
        const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                             ab[0] * ac[1] - ab[1] * ac[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double spans = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]) *
                             std::sqrt(ac[0] * ac[0] + ac[1] * ac[1] + ac[2] * ac[2]);
        if (!(length > 0) || !std::isfinite(spans)) return ball;
        const double distance =
            (n[0] * (a[0] - centre[0]) + n[1] * (a[1] - centre[1]) + n[2] * (a[2] - centre[2])) / length;
        radius = std::min(radius, distance - 64.0 * ulp * (1.0 + spans / length));
    }
    radius -= 64.0 * ulp;
    if (!(radius > 0) || !std::isfinite(radius)) return ball;
    std::memcpy(ball.centre, centre, sizeof centre);
    ball.radius2 = radius * radius * (1.0 - 1e-9);
    return ball;
}

// Adds the farthest outside point of the face: removes every face that
// sees it, joins the horizon to it and hands the removed faces' outside
// points to the new faces.
void Quickhull::AddPoint(int32_t start) {
    const uint32_t apex = static_cast<uint32_t>(faces_[start].far);
    ++step_;
    visibleFaces_.clear();
    horizon_.clear();
    faces_[start].mark = step_;
    faces_[start].visible = 1;
    visibleFaces_.push_back(start);
    // Walk the visible faces depth first; every edge to a face that does
    // not see the apex is on the horizon.
    for (size_t at = 0; at < visibleFaces_.size(); ++at) {
        const int32_t id = visibleFaces_[at];
        for (int e = 0; e < 3; ++e) {
            const int32_t other = faces_[id].nb[e];
            Face& o = faces_[other];
            if (o.mark != step_) {
                o.mark = step_;
                double distance;
                o.visible = Side(o, apex, distance) > 0;
                if (o.visible) visibleFaces_.push_back(other);
            }
            if (!o.visible) horizon_.push_back({faces_[id].v[e], faces_[id].v[(e + 1) % 3], other});
        }
    }
    // One new face per horizon edge, each linked to the face beyond the edge
    // and to its two new neighbours (the horizon is one cycle, so each of its
    // vertices starts exactly one edge).
    newFaces_.clear();
    for (const HorizonEdge& h : horizon_) {
        const int32_t id = NewFace(h.from, h.to, apex);
        newFaces_.push_back(id);
        Face& face = faces_[id];
        face.nb[0] = h.other;
        Face& o = faces_[h.other];
        for (int k = 0; k < 3; ++k)
            if (o.v[k] == h.to && o.v[(k + 1) % 3] == h.from) o.nb[k] = id;
        scratch_[h.from] = id;
    }
    for (const int32_t id : newFaces_) {
        Face& face = faces_[id];
        const int32_t next = scratch_[face.v[1]];
        face.nb[1] = next;
        faces_[next].nb[2] = id;
    }
    // Outside points of the removed faces: to the first new face they lie
    // above (no old face can be the only one), else they are inside or on.
    size_t hint = 0;
    const size_t count = newFaces_.size();
    for (const int32_t id : visibleFaces_) {
        for (int32_t q = faces_[id].head; q != kNone;) {
            const int32_t next = nextPoint_[q];
            const uint32_t point = static_cast<uint32_t>(q);
            if (point != apex) {
                bool placed = false;
                for (size_t t = 0; t < count; ++t) {
                    const size_t k = hint + t < count ? hint + t : hint + t - count;
                    double distance;
                    if (Side(faces_[newFaces_[k]], point, distance) > 0) {
                        Assign(newFaces_[k], point, distance);
                        hint = k;
                        placed = true;
                        break;
                    }
                }
                if (!placed && SameCoordinates(p_[point], p_[apex]) && point < alias_[apex]) alias_[apex] = point;
            }
            q = next;
        }
        faces_[id].alive = 0;
        faces_[id].head = kNone;
        free_.push_back(id);
    }
    for (const int32_t id : newFaces_)
        if (faces_[id].head != kNone) pending_.push_back(id);
}

bool Quickhull::Build() {
    perPoint_.assign(3 * static_cast<size_t>(n_), kNone);
    nextPoint_ = perPoint_.data();
    scratch_ = nextPoint_ + n_;
    alias_ = reinterpret_cast<uint32_t*>(scratch_ + n_);
    std::iota(alias_, alias_ + n_, 0u);
    // A hull of v vertices has 2v - 4 triangles. Room for a few hundred at
    // once: the hull of a cloud has as a rule far fewer vertices than points
    // (the growth's repair hulls a few hundred points, whose room must stay
    // within the library's memory bound), and the table grows as it fills.
    faces_.reserve(std::min<size_t>(2 * static_cast<size_t>(n_) + 8, 256));
    if (!Seed()) return false;
    while (!pending_.empty()) {
        const int32_t id = pending_.back();
        pending_.pop_back();
        if (!faces_[id].alive || faces_[id].head == kNone) continue;
        AddPoint(id);
    }
    return true;
}

// The axes (u, v) of a projection in which the triangle keeps a nonzero
// orientation, preferring to drop the axis of the largest normal component.
void ProjectionOf(const double* a, const double* b, const double* c, int& u, int& v, int& sign) {
    static const int kPlanes[3][2] = {{1, 2}, {2, 0}, {0, 1}};  // dropping x, y, z
    PlaneTest t;
    t.Set(a, b, c);
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int i, int j) { return std::fabs(t.n[i]) > std::fabs(t.n[j]); });
    for (int k : order) {
        const int s = Orient2d(a, b, c, kPlanes[k][0], kPlanes[k][1]);
        if (s != 0) {
            u = kPlanes[k][0];
            v = kPlanes[k][1];
            sign = s;
            return;
        }
    }
    u = 0;
    v = 1;
    sign = 0;
}

// Unit normal and offset of a convex polygon, rounded (Newell's sums taken
// relative to the first corner).
void PlaneOf(const Points& pts, const uint32_t* corners, size_t count, double* plane) {
    const double* o = pts[corners[0]].x;
    double n[3] = {0, 0, 0};
    double mean[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const double* p = pts[corners[i]].x;
        const double* q = pts[corners[(i + 1) % count]].x;
        const double p0 = p[0] - o[0], p1 = p[1] - o[1], p2 = p[2] - o[2];
        const double q0 = q[0] - o[0], q1 = q[1] - o[1], q2 = q[2] - o[2];
        n[0] += (p1 - q1) * (p2 + q2);
        n[1] += (p2 - q2) * (p0 + q0);
        n[2] += (p0 - q0) * (p1 + q1);
        mean[0] += p0;
        mean[1] += p1;
        mean[2] += p2;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& c : n) c = length > 0 ? c / length : 0.0;
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d -= n[k] * (o[k] + mean[k] / static_cast<double>(count));
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = d;
}

// Polygons one after another: polygon k is verts[start[k]] ..
// verts[start[k + 1] - 1].
struct Polygons {
    ShortList<uint32_t, 40> start;
    ShortList<uint32_t, 96> verts;

    Polygons() { start.push_back(0); }

    void Close() { start.push_back(static_cast<uint32_t>(verts.size())); }
    size_t Count() const { return start.size() - 1; }
};

// Puts the polygons in the output: each from its lowest index, in the order
// of their first two indices (a directed edge is in one facet only, so the
// two decide), with planes, fans and the vertex list.
void Finish(const Points& pts, const Points& given, Polygons& polys, ExactHull& out, bool wantTriangles) {
    const size_t count = polys.Count();
    for (size_t k = 0; k < count; ++k) {
        uint32_t* first = polys.verts.data() + polys.start[k];
        uint32_t* last = polys.verts.data() + polys.start[k + 1];
        std::rotate(first, std::min_element(first, last), last);
    }
    // Counting sort by the first index, then by the second within a bucket.
    // One block: bucket counts (points + 1), the order (count), vertex marks (points).
    ShortList<uint32_t, 96> block;
    block.assign(2 * pts.size() + 1 + count, 0);
    uint32_t* bucket = block.data();
    uint32_t* order = bucket + pts.size() + 1;
    uint32_t* isVertex = order + count;
    const size_t buckets = pts.size() + 1;
    for (size_t k = 0; k < count; ++k) ++bucket[polys.verts[polys.start[k]] + 1];
    for (size_t i = 1; i < buckets; ++i) bucket[i] += bucket[i - 1];
    for (size_t k = 0; k < count; ++k) order[bucket[polys.verts[polys.start[k]]]++] = static_cast<uint32_t>(k);
    auto second = [&](uint32_t k) { return polys.verts[polys.start[k] + 1]; };
    for (size_t i = 1; i < count; ++i) {
        const uint32_t k = order[i];
        const uint32_t first = polys.verts[polys.start[k]];
        size_t j = i;
        while (j > 0 && polys.verts[polys.start[order[j - 1]]] == first && second(order[j - 1]) > second(k)) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = k;
    }
    out.faceStart.reserve(count + 1);
    out.faceStart.push_back(0);
    out.faceVertices.reserve(polys.verts.size());
    out.planes.reserve(4 * count);
    if (wantTriangles) out.triangles.reserve(3 * (polys.verts.size() - 2 * count));
    for (size_t at = 0; at < count; ++at) {
        const uint32_t k = order[at];
        const uint32_t* poly = polys.verts.data() + polys.start[k];
        const size_t m = polys.start[k + 1] - polys.start[k];
        out.faceVertices.insert(out.faceVertices.end(), poly, poly + m);
        out.faceStart.push_back(static_cast<uint32_t>(out.faceVertices.size()));
        double plane[4];
        PlaneOf(given, poly, m, plane);
        out.planes.insert(out.planes.end(), plane, plane + 4);
        if (wantTriangles)
            for (size_t i = 1; i + 1 < m; ++i)
                out.triangles.insert(out.triangles.end(), {poly[0], poly[i], poly[i + 1]});
        for (size_t i = 0; i < m; ++i) isVertex[poly[i]] = 1;
    }
    size_t vertices = 0;
    for (size_t i = 0; i < pts.size(); ++i) vertices += isVertex[i];
    out.vertices.reserve(vertices);
    for (uint32_t i = 0; i < pts.size(); ++i)
        if (isVertex[i]) out.vertices.push_back(i);
}

// Merges coplanar neighbours into facets, keeps each facet's corners. A
// triangle without a coplanar neighbour is a facet by itself; the rest are
// joined by union-find and walked along their boundary.
void Facets(const Points& pts, const Points& given, Quickhull& hull, ExactHull& out, bool wantTriangles) {
    ShortList<Face, 40>& faces = hull.faces_;
    const int32_t total = static_cast<int32_t>(faces.size());
    // One block: per face the coplanar edges (bit e: the neighbour across
    // edge e is coplanar), then the union-find parents.
    ShortList<int32_t, 80> block;
    block.assign(2 * static_cast<size_t>(total), 0);
    int32_t* flat = block.data();
    int32_t* parent = flat + total;
    for (int32_t f = 0; f < total; ++f) {
        if (!faces[f].alive) continue;
        const Face& face = faces[f];
        for (int e = 0; e < 3; ++e) {
            const int32_t g = face.nb[e];
            if (g < f) continue;  // each pair once
            const Face& other = faces[g];
            int back = 0;
            for (int k = 0; k < 3; ++k)
                if (other.v[k] == face.v[(e + 1) % 3] && other.v[(k + 1) % 3] == face.v[e]) back = k;
            const uint32_t opposite = other.v[(back + 2) % 3];
            double distance;
            if (hull.Side(face, opposite, distance) == 0) {
                flat[f] |= 1 << e;
                flat[g] |= 1 << back;
            }
        }
    }
    Polygons polys;
    polys.verts.reserve(3 * static_cast<size_t>(total));
    polys.start.reserve(static_cast<size_t>(total) + 1);
    std::iota(parent, parent + total, 0);
    auto find = [&](int32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    for (int32_t f = 0; f < total; ++f) {
        if (!faces[f].alive) continue;
        if (flat[f] == 0) {
            for (uint32_t v : faces[f].v) polys.verts.push_back(hull.alias_[v]);
            polys.Close();
            continue;
        }
        for (int e = 0; e < 3; ++e)
            if (flat[f] & (1u << e)) {
                const int32_t ra = find(f), rb = find(faces[f].nb[e]);
                if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
            }
    }
    // Boundary edges of each merged region, grouped by region.
    struct Edge {
        int32_t region;
        uint32_t from, to;
    };
    ShortList<Edge, 64> edges;
    size_t merged = 0;
    for (int32_t f = 0; f < total; ++f) merged += faces[f].alive && flat[f] != 0;
    if (merged) edges.reserve(3 * merged);
    for (int32_t f = 0; f < total; ++f) {
        if (!faces[f].alive || flat[f] == 0) continue;
        const int32_t r = find(f);
        for (int e = 0; e < 3; ++e)
            if (!(flat[f] & (1u << e))) edges.push_back({r, faces[f].v[e], faces[f].v[(e + 1) % 3]});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return x.region != y.region ? x.region < y.region : x.from < y.from;
    });
    ShortList<int32_t, 16> next;
    next.assign(edges.empty() ? 0 : pts.size(), kNone);
    ShortList<uint32_t, 32> loop;
    if (!edges.empty()) loop.reserve(std::min<size_t>(edges.size(), 1024));
    for (size_t begin = 0; begin < edges.size();) {
        size_t end = begin;
        while (end < edges.size() && edges[end].region == edges[begin].region) ++end;
        for (size_t i = begin; i < end; ++i) next[edges[i].from] = static_cast<int32_t>(edges[i].to);
        loop.clear();
        uint32_t at = edges[begin].from;
        do {
            loop.push_back(at);
            at = static_cast<uint32_t>(next[at]);
        } while (at != edges[begin].from && loop.size() <= end - begin);
        for (size_t i = begin; i < end; ++i) next[edges[i].from] = kNone;
        const Face& face = faces[edges[begin].region];
        int u, v, sign;
        ProjectionOf(pts[face.v[0]].x, pts[face.v[1]].x, pts[face.v[2]].x, u, v, sign);
        const size_t m = loop.size();
        for (size_t i = 0; i < m; ++i) {
            const double* prev = pts[loop[(i + m - 1) % m]].x;
            const double* cur = pts[loop[i]].x;
            const double* nxt = pts[loop[(i + 1) % m]].x;
            if (Orient2d(prev, cur, nxt, u, v) != 0) polys.verts.push_back(hull.alias_[loop[i]]);
        }
        polys.Close();
        begin = end;
    }
    Finish(pts, given, polys, out, wantTriangles);
}

// The convex polygon of a flat cloud, by the monotone chain in the
// projection that keeps the plane's orientation.
void FlatHull(const Points& pts, const Points& given, const Quickhull& hull, ExactHull& out, bool wantTriangles) {
    static const int kPlanes[3][2] = {{0, 1}, {2, 0}, {1, 2}};  // seen from +z, +y, +x
    const double* a = pts[hull.seed_[0]].x;
    const double* b = pts[hull.seed_[1]].x;
    const double* c = pts[hull.seed_[2]].x;
    int u = 0, v = 1;
    for (const auto& plane : kPlanes)
        if (Orient2d(a, b, c, plane[0], plane[1]) != 0) {
            u = plane[0];
            v = plane[1];
            break;
        }
    // The projected coordinates with their index, in one block: the sort and
    // the chain read nothing else (Orient2d on axes 0, 1 of a key sees the
    // same two coordinates as on axes u, v of the point).
    struct Key {
        double c[2];
        uint32_t index;
    };
    std::vector<Key> keys(pts.size());
    for (uint32_t i = 0; i < pts.size(); ++i) keys[i] = {{pts[i].x[u], pts[i].x[v]}, i};
    std::sort(keys.begin(), keys.end(), [](const Key& p, const Key& q) {
        if (p.c[0] != q.c[0]) return p.c[0] < q.c[0];
        if (p.c[1] != q.c[1]) return p.c[1] < q.c[1];
        return p.index < q.index;
    });
    // In the plane the projection is one to one, so identical projections
    // are identical points: keep the lowest index.
    size_t kept = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (kept && keys[kept - 1].c[0] == keys[i].c[0] && keys[kept - 1].c[1] == keys[i].c[1]) continue;
        keys[kept++] = keys[i];
    }
    keys.resize(kept);
    std::vector<const Key*> chain(2 * kept + 1);
    size_t k = 0;
    auto turn = [](const Key* p, const Key* q, const Key* r) { return Orient2d(p->c, q->c, r->c, 0, 1); };
    for (size_t i = 0; i < kept; ++i) {
        while (k >= 2 && turn(chain[k - 2], chain[k - 1], &keys[i]) <= 0) --k;
        chain[k++] = &keys[i];
    }
    for (size_t i = kept - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(chain[k - 2], chain[k - 1], &keys[i]) <= 0) --k;
        chain[k++] = &keys[i];
    }
    Polygons polys;
    for (size_t i = 0; i + 1 < k; ++i) polys.verts.push_back(chain[i]->index);
    polys.Close();
    Finish(pts, given, polys, out, wantTriangles);
    // The rounded plane follows the polygon's winding, which is the chosen side.
}

}  // namespace

ExactStatus ComputeExactHull(const double* points, size_t count, size_t strideBytes, ExactHull& out,
                             bool wantTriangles) {
    // Emptied, not replaced: a result used again keeps its storage.
    out.shape = HullShape::kNone;
    for (std::vector<uint32_t>* list : {&out.vertices, &out.faceStart, &out.faceVertices, &out.triangles})
        list->clear();
    out.planes.clear();
    if (points == nullptr || count == 0) return ExactStatus::kNoPoints;
    if (count > 0x7fffffffu) return ExactStatus::kNoPoints;
    Points pts;
    pts.assign(count, P3{});
    const unsigned char* base = reinterpret_cast<const unsigned char*>(points);
    double largest = 0.0;
    bool nan = false;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(pts[i].x, base + i * strideBytes, sizeof pts[i].x);
        for (double& c : pts[i].x) {
            // -0 and +0 are one point: keep coordinates comparable bit for bit.
            c += 0.0;
            nan = nan || c != c;
            largest = std::max(largest, std::fabs(c));
        }
    }
    if (nan || !(largest <= DBL_MAX)) return ExactStatus::kNonFinite;
    // A cloud far below or above unit size is scaled by a power of two
    // (when that is exact for every coordinate, which keeps every sign) so
    // that the filters decide rather than the exact fall-backs; the planes
    // come from the points as given.
    Points scaled;
    if (largest > 0.0 && (largest < 0x1p-200 || largest > 0x1p200)) {
        const int shift = -std::ilogb(largest);
        scaled.assign(pts.begin(), pts.end());
        bool exact = true;
        for (P3& p : scaled)
            for (double& c : p.x) {
                const double given = c;
                c = std::ldexp(c, shift);
                exact = exact && std::ldexp(c, -shift) == given;
            }
        if (!exact) scaled.clear();
    }
    const Points& work = scaled.empty() ? pts : scaled;
    Quickhull hull(work);
    if (hull.Build()) {
        out.shape = HullShape::kPolytope;
        Facets(work, pts, hull, out, wantTriangles);
        return ExactStatus::kOk;
    }
    out.shape = hull.shape_;
    switch (hull.shape_) {
        case HullShape::kPoint: out.vertices.push_back(0); break;
        case HullShape::kSegment:
            out.vertices.push_back(std::min(hull.seed_[0], hull.seed_[1]));
            out.vertices.push_back(std::max(hull.seed_[0], hull.seed_[1]));
            break;
        default: FlatHull(work, pts, hull, out, wantTriangles); break;
    }
    return ExactStatus::kOk;
}

}  // namespace exact
}  // namespace hullsmith

#include "grow/GrowHull.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Bits.h"
#include "base/Columns.h"
#include "base/Counters.h"
#include "base/FastPaths.h"
#include "base/PodArray.h"
#include "base/RadixCounts.h"
#include "exact/ExactHull.h"
#include "grow/FarthestPoint.h"
#include "grow/HullTriangle.h"
#include "grow/PlainGrowth.h"
#include "grow/PlaneLanes.h"
#include "search/PointSearch.h"

namespace hullsmith {

std::atomic<uint64_t> gFoldRepairs{0};

namespace {
using growth::kAboveScale;
using growth::kNoLimit;
using growth::kSliverScale;
using growth::kStartTilt1;
using growth::kStartTilt2;
using growth::kToleranceScale;
// Relative volume below which a start tetrahedron is flat to within rounding.
constexpr double kFlatTetrahedron = 1e-12;

bool IsOneOf(int p, int a, int b) { return p == a || p == b; }
bool IsOneOf(int p, int a, int b, int c) { return p == a || p == b || p == c; }

bool HasVertex(const HullTriangle& t, int v) { return t.vertex[0] == v || t.vertex[1] == v || t.vertex[2] == v; }

// StableFarthestPoint, through the point tree when there is one. anchor is
// a point that stays confirmed (a hull vertex), or -1.
int Stable(const Vector3* points, int count, const Vector3& dir, int32_t* allow, PointSearch* search, int anchor) {
    HULLSMITH_COUNT(kEvaluations, 1);
    if (search != nullptr) return SearchStableFarthest(*search, dir, allow, anchor);
    return StableFarthestPoint(points, count, dir, allow);
}

// Sets vmax and rise of t from the stable farthest point along its normal.
// Returns that point (-1 when no allowed point is left, which leaves rise).
int EvaluateTriangle(const Vector3* points, int count, HullTriangle& t, int32_t* allow, PointSearch* search) {
    const Vector3 n = TriangleNormal(points[t.vertex[0]], points[t.vertex[1]], points[t.vertex[2]]);
    t.vmax = Stable(points, count, n, allow, search, t.vertex[0]);
    if (t.vmax >= 0) t.rise = Dot(n, points[t.vmax] - points[t.vertex[0]]);
    return t.vmax;
}

// True when t's neighbour across the edge a-b is live and runs that edge
// the other way (b to a), naming t back.
bool NeighbourAnswers(const HullTriangle& t, int32_t a, int32_t b, int32_t neighbour) {
    HullTriangle* m = TriangleWithId(neighbour);
    if (m == nullptr || m == &t) return false;
    for (int k = 0; k < 3; ++k) {
        if (m->vertex[k] == b && m->vertex[(k + 1) % 3] == a) return m->neighbour[(k + 2) % 3] == t.id;
    }
    return false;
}

// The live triangles, whose neighbours already answer each other, make one
// closed surface of a sphere's topology: every directed edge in one triangle
// only (two closed pieces may otherwise share an edge, each wired to the
// other's triangles there), and vertices - edges + faces = 2 (no pieces that
// only touch at a vertex, no separate pieces).
bool IsOneSphere(int count, int32_t live) {
    PodArray<uint64_t> edges;
    PodArray<uint64_t> sorted;
    PodArray<uint8_t> used;
    edges.Reserve(3 * live);
    sorted.Reserve(3 * live);
    used.Reserve(count);
    used.count = count;
    std::memset(used.items, 0, static_cast<size_t>(count));
    // Each edge (a, b) as a key of twice as many bits as the point numbers take.
    int bits = 1;
    while (bits < 31 && (int64_t{1} << bits) < count) ++bits;
    int64_t vertexCount = 0;
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        const HullTriangle* t = WorkingTriangles.items[i];
        if (t == nullptr) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = static_cast<uint32_t>(t->vertex[k]), b = static_cast<uint32_t>(t->vertex[(k + 1) % 3]);
            edges.Push((static_cast<uint64_t>(a) << bits) | b);
            if (!used.items[a]) vertexCount += 1;
            used.items[a] = 1;
        }
    }
    // Sorted by a radix sort of a byte a pass (a sort of the words took a
    // fair share of a small hull's finishing).
    uint64_t* from = edges.items;
    uint64_t* to = sorted.items;
    const int32_t n = edges.count;
    for (int shift = 0; shift < 2 * bits; shift += 8) {
        uint32_t counts[256] = {};
        for (int32_t e = 0; e < n; ++e) ++counts[(from[e] >> shift) & 0xff];
        CountsToStarts(counts, 256);
        for (int32_t e = 0; e < n; ++e) to[counts[(from[e] >> shift) & 0xff]++] = from[e];
        std::swap(from, to);
    }
    bool once = true;
    for (int32_t e = 1; e < n && once; ++e) once = from[e] != from[e - 1];
    return once && live % 2 == 0 && vertexCount - live / 2 == 2;
}

// The live triangles form a closed mesh that is convex to within the
// tolerance: at least four triangles, across every edge a live neighbour that
// names the triangle back, and no hull vertex more than epsilon above any
// triangle. Extreme clouds can defeat the repair: a tolerance that swallows
// whole clusters tears the mesh, and a start tetrahedron thinner than the
// tolerance (extreme points 0.003 apart in a cloud 1e6 across, merging
// turned off) blinds its inside test, leaving a fold whose large triangle
// faces the inside; two closed pieces can come out joined at an edge (a
// cluster 1e-7 wide beside points 3 away, merging off). Such a mesh is no
// hull. The vertex test costs a pass
// over the hull vertices per triangle, no more than the triangles'
// evaluations, each a pass over all points.
bool MeshIsSound(const Vector3* points, int count, const uint8_t* isVertex, double epsilon) {
    HULLSMITH_PHASE(kSoundness);
    // The hull vertices side by side for the test against every triangle.
    int32_t vertexCount = 0;
    for (int i = 0; i < count; ++i) vertexCount += isVertex[i] ? 1 : 0;
    const Columns columns(3, vertexCount);
    double* xs = columns.Column(0);
    double* ys = columns.Column(1);
    double* zs = columns.Column(2);
    for (int i = 0, v = 0; i < count; ++i) {
        if (!isVertex[i]) continue;
        xs[v] = points[i].x;
        ys[v] = points[i].y;
        zs[v] = points[i].z;
        ++v;
    }
    int32_t live = 0;
    bool sound = true;
    for (int32_t i = 0; i < WorkingTriangles.count && sound; ++i) {
        const HullTriangle* t = WorkingTriangles.items[i];
        if (t == nullptr) continue;
        ++live;
        for (int k = 0; k < 3 && sound; ++k) {
            sound = NeighbourAnswers(*t, t->vertex[(k + 1) % 3], t->vertex[(k + 2) % 3], t->neighbour[k]);
        }
        // A triangle without area has no plane to be above.
        const Vector3& a = points[t->vertex[0]];
        const Vector3& b = points[t->vertex[1]];
        const Vector3 cross = Cross(b - a, points[t->vertex[2]] - b);
        const double length = Length(cross);
        if (!(length > 0.0)) continue;
        const Vector3 n = cross * (1.0 / length);
        sound = sound && !growth::AnyAbove(xs, ys, zs, vertexCount, n, a, epsilon);
    }
    return sound && live >= 4 && IsOneSphere(count, live);
}

// Prunes the search and says at which vertex count the next prune is due:
// when the count has doubled, or quadrupled after a prune that dropped few
// of the searched points (the hull still holds little of the cloud), or
// grown eightfold after one that dropped almost none (the cloud lies on the
// hull's surface): the next one would likely do the same.
int64_t PruneAndReschedule(PointSearch& search, const Vector3& centre, int vertices) {
    constexpr double kFewDropped = 0.1;
    constexpr double kAlmostNoneDropped = 0.01;
    const int32_t before = search.active;
    PruneInsideHull(search, centre);
    const int32_t dropped = before - search.active;
    const int growth = dropped < kAlmostNoneDropped * before ? 8 : (dropped < kFewDropped * before ? 4 : 2);
    return static_cast<int64_t>(vertices) * growth;
}

void DestroyAllTriangles() {
    for (int32_t i = 0; i < WorkingTriangles.count; ++i) {
        if (WorkingTriangles.items[i] != nullptr) DestroyHullTriangle(WorkingTriangles.items[i]);
    }
    WorkingTriangles.Release();
}

// The exact convex hull of the flagged points, or false when they span no
// solid.
bool ExactHullOf(const Vector3* points, int count, const uint8_t* flagged, std::vector<int32_t>& index,
                 exact::ExactHull& hull) {
    index.clear();
    std::vector<double> xyz;
    for (int i = 0; i < count; ++i) {
        if (!flagged[i]) continue;
        index.push_back(i);
        xyz.insert(xyz.end(), {points[i].x, points[i].y, points[i].z});
    }
    return exact::ComputeExactHull(xyz.data(), index.size(), 3 * sizeof(double), hull, true) ==
               exact::ExactStatus::kOk &&
           hull.shape == exact::HullShape::kPolytope;
}

// Flags every point more than epsilon above the plane of a facet of hull;
// whether there was one.
bool FlagPointsOutside(const Vector3* points, int count, const exact::ExactHull& hull, double epsilon,
                       uint8_t* flagged) {
    const double* planes = hull.planes.data();
    const uint32_t facets = hull.FaceCount();
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (flagged[i]) continue;
        const Vector3& p = points[i];
        for (uint32_t f = 0; f < facets; ++f) {
            const double* plane = planes + 4 * f;
            if (plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] > epsilon) {
                flagged[i] = 1;
                any = true;
                break;
            }
        }
    }
    return any;
}

// Replaces the finished mesh, folded or torn, by the convex hull of every
// point the growth made a vertex, decided by exact orientation tests: closed,
// outward, convex, on points of the cloud and holding every chosen vertex;
// the folded mesh lay within it. Where the growth stopped for want of points
// rising above epsilon, its rises cannot be trusted near the fold (nor the
// cone test's rejections of points on flat faces), so the hull also takes in
// every point farther than epsilon outside it, unless that would pass the
// vertex limit: then every point lies within epsilon of the hull. Its facets
// come as fans of triangles, wired to each other. False, with the table
// released, when the vertices span no solid.
bool RebuildFromVertices(const Vector3* points, int count, const uint8_t* isVertex, bool complete, int vertexLimit,
                         double epsilon) {
    DestroyAllTriangles();
    std::vector<int32_t> index;
    exact::ExactHull hull;
    if (!ExactHullOf(points, count, isVertex, index, hull)) return false;
    if (complete) {
        std::vector<uint8_t> flagged(isVertex, isVertex + count);
        std::vector<int32_t> widerIndex;
        exact::ExactHull wider;
        if (FlagPointsOutside(points, count, hull, epsilon, flagged.data()) &&
            ExactHullOf(points, count, flagged.data(), widerIndex, wider) &&
            wider.vertices.size() <= static_cast<size_t>(vertexLimit > 4 ? vertexLimit : 4)) {
            index.swap(widerIndex);
            std::swap(hull, wider);
        }
    }

    // Each directed edge (a, b) of a triangle, its triangle and the corner
    // opposite it, sorted so that the triangle across (b, a) is found.
    struct Edge {
        uint64_t key;
        int32_t triangle;
        int32_t corner;
    };
    const size_t triangles = hull.triangles.size() / 3;
    std::vector<Edge> edges;
    edges.reserve(3 * triangles);
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* v = &hull.triangles[3 * t];
        HullTriangle* made = CreateHullTriangle(index[v[0]], index[v[1]], index[v[2]]);
        made->vmax = -1;
        made->rise = 0.0;
        for (int k = 0; k < 3; ++k) {
            const uint64_t a = v[(k + 1) % 3], b = v[(k + 2) % 3];
            edges.push_back({(a << 32) | b, made->id, k});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.key < y.key; });
    for (const Edge& e : edges) {
        const uint64_t back = (e.key << 32) | (e.key >> 32);
        const auto across =
            std::lower_bound(edges.begin(), edges.end(), back, [](const Edge& x, uint64_t key) { return x.key < key; });
        WorkingTriangles.items[e.triangle]->neighbour[e.corner] = across->triangle;
    }
    return true;
}

// The live triangles' slots in ascending order, so that the sweeps of a
// step visit the live triangles, and those that died in the last few steps
// (which they pass over) rather than every slot. Update brings them up to
// date with the table.
//
// While the hull is small (at most FastPaths::cachedLiveMost live triangles,
// 1024, which a vertex limit of 512 never passes) the list also keeps, side by side, what
// the sweeps read of each triangle and which never changes once it has been
// evaluated: its cross product, first corner (coordinates), rise and the
// square that settles most plane tests without the normalising square root,
// one column per term, so that a sweep tests the point against all of them
// in lanes. The sweeps then read no triangle; a larger hull drops these for
// good, so that they stay a fixed amount of memory.
struct LiveTriangles {
    static constexpr int32_t kStepsBetweenCompactions = 16;
    // The kept terms: cross product, first corner, SettleLimit's square (or -1), rise.
    enum Term { kCrossX, kCrossY, kCrossZ, kCornerX, kCornerY, kCornerZ, kLimit, kRise, kTerms };
    const int32_t cachedMost = CurrentFastPaths().cachedLiveMost;
    PodArray<int32_t> slots;
    PodArray<double> term[kTerms];
    // A sweep's answers, a bit per listed triangle: may be above, surely above.
    PodArray<uint64_t> maybe;
    PodArray<uint64_t> sure;
    bool cached = true;
    int32_t seen = 0;   // the table's count at the last update
    int32_t steps = 0;  // updates since the dead were last dropped

    void Uncache() {
        cached = false;
        for (PodArray<double>& t : term) t.Release();
    }

    void Update(const Vector3* points, double epsilon, double extent) {
        // The dead are dropped every few steps, or before the new ones would
        // pass the copies' bound; in between the sweeps pass them over.
        const int32_t fresh = WorkingTriangles.count - seen;
        if (++steps >= kStepsBetweenCompactions || (cached && slots.count + fresh > cachedMost)) Compact();
        Append(points, epsilon, extent);
    }

    void Compact() {
        steps = 0;
        int32_t kept = 0;
        HullTriangle* const* table = WorkingTriangles.items;  // read once: the table is per thread
        for (int32_t k = 0; k < slots.count; ++k) {
            if (table[slots.items[k]] == nullptr) continue;
            slots.items[kept] = slots.items[k];
            if (cached) {
                for (PodArray<double>& t : term) t.items[kept] = t.items[k];
            }
            ++kept;
        }
        slots.count = kept;
        if (cached) {
            for (PodArray<double>& t : term) t.count = kept;
        }
    }

    void Append(const Vector3* points, double epsilon, double extent) {
        HullTriangle* const* table = WorkingTriangles.items;
        const int32_t end = WorkingTriangles.count;
        for (int32_t j = seen; j < end; ++j) {
            const HullTriangle* t = table[j];
            if (t == nullptr) continue;
            slots.Push(j);
            // Dropped before the arrays would grow past their bound.
            if (cached && term[kRise].count >= cachedMost) Uncache();
            if (cached) {
                const Vector3& a = points[t->vertex[0]];
                const Vector3 c = Cross(points[t->vertex[1]] - a, points[t->vertex[2]] - points[t->vertex[1]]);
                term[kCrossX].Push(c.x);
                term[kCrossY].Push(c.y);
                term[kCrossZ].Push(c.z);
                term[kCornerX].Push(a.x);
                term[kCornerY].Push(a.y);
                term[kCornerZ].Push(a.z);
                term[kLimit].Push(SettleLimit(c, epsilon, extent));
                term[kRise].Push(t->rise);
            }
        }
        seen = end;
    }

    // The plane test's quick part for every listed triangle against p, from
    // the kept terms, into maybe and sure: bit k of maybe is clear when the
    // k-th is surely not above p, bit k of sure set when it surely is (every
    // bit of maybe and none of sure without the copies: only the full test
    // can tell).
    void Settle(const Vector3& p) {
        const int32_t words = (slots.count + 63) / 64;
        if (maybe.capacity < words) {
            maybe.Reserve(words);
            sure.Reserve(words);
        }
        maybe.count = sure.count = words;
        if (!cached) {
            for (int32_t w = 0; w < words; ++w) {
                const int32_t rest = slots.count - 64 * w;
                maybe.items[w] = rest >= 64 ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
                sure.items[w] = 0;
            }
            return;
        }
        const growth::PlaneColumns columns = {term[kCrossX].items,  term[kCrossY].items,  term[kCrossZ].items,
                                              term[kCornerX].items, term[kCornerY].items, term[kCornerZ].items,
                                              term[kLimit].items};
        growth::SettleAgainst(columns, slots.count, p, maybe.items, sure.items);
    }

    // The k-th listed triangle was extruded: it is dead, so its kept rise no
    // longer takes part in MostRising.
    void Died(int32_t k) {
        if (cached) term[kRise].items[k] = -HUGE_VAL;
    }

    // MostRising over the listed triangles: the same triangle, as the list
    // holds every live one in slot order.
    HullTriangle* MostRising(double epsilon) {
        HullTriangle* const* table = WorkingTriangles.items;
        if (cached) {
            double* rise = term[kRise].items;
            const int32_t count = term[kRise].count;
            int32_t best = -1;
            // The first place of the greatest kept rise, when its triangle
            // lives (a dead one is passed over by its rise set to -inf); else
            // the plain walk below, which also takes care of not-a-number rises.
            double high = 0.0;
            for (int tries = 0; tries < 4 && best < 0 && growth::GreatestValue(rise, count, high) && high > -HUGE_VAL;
                 ++tries) {
                const int32_t k = growth::FirstEqual(rise, count, high);
                if (table[slots.items[k]] != nullptr) {
                    best = k;
                } else {
                    rise[k] = -HUGE_VAL;
                }
            }
            if (best < 0) {
                for (int32_t k = 0; k < count; ++k) {
                    if ((best < 0 || rise[best] < rise[k]) && table[slots.items[k]] != nullptr) best = k;
                }
            }
            if (best >= 0 && rise[best] > epsilon) return table[slots.items[best]];
            return nullptr;
        }
        HullTriangle* best = nullptr;
        for (int32_t k = 0; k < slots.count; ++k) {
            HullTriangle* t = table[slots.items[k]];
            if (t != nullptr && (best == nullptr || best->rise < t->rise)) best = t;
        }
        if (best != nullptr && best->rise > epsilon) return best;
        return nullptr;
    }

    // The plane test of triangle t where Settle could not tell.
    bool AboveUnsettled(const Vector3* points, const HullTriangle& t, const Vector3& p, double epsilon,
                        double extent) const {
        if (!cached) return AboveTriangleQuick(points, t.vertex[0], t.vertex[1], t.vertex[2], p, epsilon, extent);
        return AboveTriangle(points, t.vertex[0], t.vertex[1], t.vertex[2], p, epsilon);
    }
};

// The slot below `from` (exclusive) holding a live triangle, or -1.
int32_t LiveSlotBelow(int32_t from) {
    HullTriangle* const* table = WorkingTriangles.items;
    for (int32_t j = from - 1; j >= 0; --j) {
        if (table[j] != nullptr) return j;
    }
    return -1;
}
}  // namespace

namespace {
Tetrahedron StartTetrahedronWith(const Vector3* points, int count, int32_t* allow, PointSearch* search) {
    const auto SFP = [&](const Vector3& dir) { return Stable(points, count, dir, allow, search, -1); };
    const Tetrahedron none = {{-1, -1, -1, -1}};
    const Vector3 d = {kStartTilt1, kStartTilt2, 1.0};
    const int p0 = SFP(d);
    const int p1 = SFP(-d);
    if (p0 < 0 || p1 < 0 || p0 == p1) return none;
    const Vector3 u = points[p0] - points[p1];
    if (u.x == 0.0 && u.y == 0.0 && u.z == 0.0) return none;

    const Vector3 a = Cross(Vector3{1.0, kStartTilt2, 0.0}, u);
    const Vector3 b = Cross(Vector3{-kStartTilt2, 1.0, 0.0}, u);
    const Vector3 w1 = Normalize(Length(b) < Length(a) ? a : b);

    int p2 = SFP(w1);
    if (p2 < 0 || IsOneOf(p2, p0, p1)) p2 = SFP(-w1);
    if (p2 < 0 || IsOneOf(p2, p0, p1)) return none;

    const Vector3 w2 = Normalize(Cross(points[p2] - points[p0], u));
    int p3 = SFP(w2);
    if (p3 < 0 || IsOneOf(p3, p0, p1, p2) || !HasVolume(points, p0, p1, p2, p3)) {
        p3 = SFP(-w2);
        // A coplanar cloud answers an in-plane point both ways; a flat start
        // would be reported as a hull, so it fails like any other degenerate cloud.
        if (p3 < 0 || IsOneOf(p3, p0, p1, p2) || !HasVolume(points, p0, p1, p2, p3)) return none;
    }

    // HasVolume's bound is absolute, so a coplanar cloud whose plane normal
    // does not round exactly still passes it; four points flat to within
    // rounding of their own size span no volume either.
    const Vector3 e1 = points[p1] - points[p0];
    const Vector3 e2 = points[p2] - points[p0];
    const Vector3 e3 = points[p3] - points[p0];
    const double volume = Dot(e3, Cross(e1, e2));
    if (!(std::fabs(volume) > kFlatTetrahedron * (Length(e1) * Length(e2) * Length(e3)))) return none;

    Tetrahedron tet = {{p0, p1, p2, p3}};
    if (volume < 0.0) {
        tet.p[2] = p3;
        tet.p[3] = p2;
    }
    return tet;
}
}  // namespace

Tetrahedron StartTetrahedron(const Vector3* points, int count, int32_t* allow) {
    return StartTetrahedronWith(points, count, allow, nullptr);
}

int GrowHull(const Vector3* points, int count, int vertexLimit) {
    HULLSMITH_PHASE(kGrowth);
    if (count < 4) return 0;
    if (vertexLimit == 0) vertexLimit = kNoLimit;
    // The plain paths run the plain growth, which takes no fast path at all.
    if (CurrentFastPaths().reference) return growth::PlainGrowHull(points, count, vertexLimit);

    // The point tree answers the extreme-point searches of this growth. It is
    // built before the flags exist, to keep the peak memory down.
    PointSearch tree;
    PointSearch* search = BuildPointSearch(tree, points, count) ? &tree : nullptr;

    // The hull-vertex flags are only read here: one byte each.
    PodArray<int32_t> allow;
    PodArray<uint8_t> isVertex;
    allow.Reserve(count);
    isVertex.Reserve(count);
    allow.count = isVertex.count = count;
    for (int i = 0; i < count; ++i) allow.items[i] = ALLOW_CANDIDATE;
    std::memset(isVertex.items, 0, static_cast<size_t>(count));
    Vector3 lo = points[0];
    Vector3 hi = points[0];
    for (int i = 0; i < count; ++i) {
        const Vector3& p = points[i];
        GrowBounds(lo, hi, p);
    }
    // Every point, the centre too, lies within extent of every other.
    const double extent = Length(hi - lo);
    const double epsilon = kToleranceScale * extent;

    const Tetrahedron tet = StartTetrahedronWith(points, count, allow.items, search);
    if (tet.p[0] == -1) {
        ReleasePointSearch(tree);
        return 0;
    }
    const int p0 = tet.p[0], p1 = tet.p[1], p2 = tet.p[2], p3 = tet.p[3];

    const Vector3 centre = (points[p0] + points[p1] + points[p2] + points[p3]) * 0.25;

    growth::CreateStartTriangles(tet);
    isVertex.items[p3] = isVertex.items[p2] = isVertex.items[p1] = isVertex.items[p0] = 1;

    // Points inside the hull of the vertices can never be chosen again: they
    // leave the search now and as the hull grows (PruneAndReschedule).
    int vertices = 4;
    int64_t nextPrune = 8;
    if (search != nullptr) nextPrune = PruneAndReschedule(*search, centre, vertices);

    for (int32_t j = 0; j < 4; ++j) EvaluateTriangle(points, count, *WorkingTriangles.items[j], allow.items, search);

    const double aboveEpsilon = kAboveScale * epsilon;
    const double sliverBound = epsilon * epsilon * kSliverScale;

    // Every sound step makes a new point a vertex, so count - 4 steps is a
    // bound that only a broken mesh could reach; it keeps the loop finite.
    int stepsLeft = count - 4;
    // A limit of 4 or less (negative ones too, down to INT_MIN) leaves no budget.
    const int firstBudget = vertexLimit > 4 ? vertexLimit - 4 : 0;
    LiveTriangles live;
    // Whether the growth ran out of points rising above epsilon (not of budget).
    bool converged = false;
    for (int budget = firstBudget; budget > 0 && stepsLeft > 0; --budget, --stepsLeft) {
        live.Update(points, aboveEpsilon, extent);
        HullTriangle* top = live.MostRising(epsilon);
        if (top == nullptr || top->vmax < 0) {
            converged = true;
            break;
        }
        const int32_t apex = top->vmax;
        isVertex.items[apex] = 1;

        // Extrude every triangle that sees apex, from the last slot down; the
        // ones made here are not visited, and one that an extrusion removed
        // (a neighbour closing the fan) is passed over.
        const int32_t m = WorkingTriangles.count;
        live.Settle(points[apex]);
        for (int32_t w = live.maybe.count - 1; w >= 0; --w) {
            for (uint64_t bits = live.maybe.items[w]; bits != 0;) {
                const int32_t high = static_cast<int32_t>(HighestBit(bits));
                bits &= ~(uint64_t{1} << high);
                const int32_t k = 64 * w + high;
                HullTriangle* s = WorkingTriangles.items[live.slots.items[k]];
                if (s == nullptr) continue;
                const bool surely = ((live.sure.items[w] >> high) & 1) != 0;
                if (surely || live.AboveUnsettled(points, *s, points[apex], aboveEpsilon, extent)) {
                    Extrude(s, apex);
                    live.Died(k);
                }
            }
        }

        // Repair the fan: a fan triangle that faces the centre or is a sliver
        // pulls the triangle beyond its outer edge into the fan. Each repair
        // consumes a triangle made before this step, so there are at most m.
        int32_t repairsLeft = m;
        int32_t j = LiveSlotBelow(WorkingTriangles.count);
        while (j >= 0) {
            HullTriangle* s = WorkingTriangles.items[j];
            if (!HasVertex(*s, apex)) break;
            const Vector3& a = points[s->vertex[0]];
            const Vector3& b = points[s->vertex[1]];
            const Vector3& c = points[s->vertex[2]];
            const bool facesInside =
                AboveTriangleQuick(points, s->vertex[0], s->vertex[1], s->vertex[2], centre, aboveEpsilon, extent);
            const bool sliver = Length(Cross(b - a, c - b)) < sliverBound;
            if (facesInside || sliver) {
                HullTriangle* beyond = TriangleWithId(s->neighbour[0]);
                if (beyond == nullptr || repairsLeft == 0) break;
                --repairsLeft;
                Extrude(beyond, apex);
                j = LiveSlotBelow(WorkingTriangles.count);
            } else {
                j = LiveSlotBelow(j);
            }
        }

        // A prune pays only while the steps left are many against the vertices
        // (it walks all searched points, a step's searches only some).
        if (++vertices >= nextPrune && search != nullptr) {
            nextPrune = 2 * static_cast<int64_t>(budget - 1) >= vertices ? PruneAndReschedule(*search, centre, vertices)
                                                                         : INT64_MAX;
        }

        // Evaluate the new triangles, walking down to the first one already evaluated.
        for (int32_t k = WorkingTriangles.count - 1; k >= 0; --k) {
            HullTriangle* s = WorkingTriangles.items[k];
            if (s == nullptr) continue;
            if (s->vmax >= 0) break;
            const Vector3 n = TriangleNormal(points[s->vertex[0]], points[s->vertex[1]], points[s->vertex[2]]);
            s->vmax = Stable(points, count, n, allow.items, search, s->vertex[0]);
            if (s->vmax >= 0 && isVertex.items[s->vmax]) {
                s->vmax = -1;
            } else if (s->vmax >= 0) {
                const double rise = Dot(n, points[s->vmax] - points[s->vertex[0]]);
                // A listed triangle is evaluated again only while its answer is
                // a vertex, which it stays, so its rise stands; should a rise
                // ever change, the list's copies go.
                if (k < live.seen && !(rise == s->rise)) live.Uncache();
                s->rise = rise;
            }
        }
    }
    ReleasePointSearch(tree);
    return growth::FinishGrowth(points, count, isVertex.items, converged, vertexLimit, epsilon);
}

int growth::FinishGrowth(const Vector3* points, int count, const uint8_t* isVertex, bool converged, int vertexLimit,
                         double epsilon) {
    if (!MeshIsSound(points, count, isVertex, epsilon)) {
        if (!RebuildFromVertices(points, count, isVertex, converged, vertexLimit, epsilon)) return 0;
        gFoldRepairs.fetch_add(1, std::memory_order_relaxed);
    }
    return 1;
}

}  // namespace hullsmith

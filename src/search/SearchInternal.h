// What the point-search sources share: the range limits of the exact
// bounds and the tree rebuild the prune needs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/Bits.h"
#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif

#include "search/PointSearch.h"

namespace hullsmith {
namespace point_search {

constexpr double kMaxMagnitude = 1e150;  // products with a direction of the same size stay finite
// Candidate sets and the prune reason about distances: keep the squares far from under- and overflow.
constexpr double kCandidateMinMagnitude = 1e-100;
constexpr double kCandidateMaxMagnitude = 1e100;

// The rounding of a dot product with a direction of size 1 (sum of the
// components' magnitudes) over points of this magnitude stays far below this
// many times the magnitude: the margin of every bound and comparison that
// must not be decided by rounding.
constexpr double kDotMargin = 1e-13;

// A point this far (times the largest coordinate) inside the hull of points
// that stay allowed loses every direction to one of them, whatever the rounding.
constexpr double kPruneMargin = 4e-12;

// The margin of kPruneMargin for the search's points. The tests' planes come
// from differences of points, which round with the cloud's size, and only
// their offsets and the search's products round with the coordinates'
// magnitude (far below kRoundingMargin times it): a cloud far from the
// origin for its size (map coordinates) gets the margin a cloud of its size
// at the origin would, plus that rounding, not one as wide as its offset.
constexpr double kRoundingMargin = 1e-13;
inline double PruneMarginOf(const PointSearch& s) {
    const double local = kPruneMargin * s.diagonal + kRoundingMargin * s.magnitude;
    const double wide = kPruneMargin * s.magnitude;
    return local < wide ? local : wide;
}

inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A plain comparison (the values are finite): std::fmax is a call.
inline double Larger(double a, double b) { return b > a ? b : a; }

inline double MaxAbs(const Vector3& v) {
    const double a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    const double ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// The points are read in tree order, scattered over memory for a cloud in no
// particular order: fetching ahead lets the misses overlap.
using ::hullsmith::Prefetch;

// How far the cone of probes reaches: p can beat or tie r in some probe
// only if Dot(p, dir) + |p - r| reach >= Dot(r, dir) - slack.
struct ConeReach {
    double reach;
    double slack;
};

inline ConeReach MakeConeReach(const PointSearch& s, const Vector3& dir, double tilt) {
    const double dirSize = std::fabs(dir.x) + std::fabs(dir.y) + std::fabs(dir.z);
    return {tilt * (1.0 + 1e-12), kDotMargin * s.magnitude * (dirSize + tilt + 1.0)};
}

// Whether offset d times the reach stays below gap > 0 (so the point lies out
// of reach), compared in squares, which skips the square root; the factor
// below the squares' rounding only lets more points in. Both comparisons are
// always made, with no branch between them.
inline bool BeyondReach(double gap, const Vector3& d, double reach2) {
    return (gap > 0.0) & ((d.x * d.x + d.y * d.y + d.z * d.z) * reach2 < gap * gap * (1.0 - 1e-9));
}

// The candidate set's coordinates side by side (x, y, z and index blocks of
// candidateCapacity each), for the scans.
struct CandidateColumns {
    double* x;
    double* y;
    double* z;
    double* index;  // the point indices as doubles (exact below 2^53)
};

inline CandidateColumns ColumnsOf(const PointSearch& s) {
    const Columns& c = s.candidateXYZ;
    return {c.Column(0), c.Column(1), c.Column(2), c.Column(3)};
}

// The anchors of a gathering (at most four are used) and their thresholds:
// a point p out of reach of one, Dot(p, dir) + |p - r| reach below
// Dot(r, dir) - slack, loses every probe to it.
struct GatherAnchors {
    static constexpr int kMost = 4;
    int count;
    Vector3 r[kMost];
    double threshold[kMost];

    GatherAnchors(const PointSearch& s, const Vector3& dir, const int* anchors, int anchorCount, const ConeReach& cone)
        : count(anchorCount < kMost ? anchorCount : kMost) {
        for (int a = 0; a < count; ++a) {
            r[a] = s.points[anchors[a]];
            threshold[a] = Dot(r[a], dir) - cone.slack;
        }
    }
};

// Copies the coordinates of the first `found` candidates side by side for
// the scans, with the index for ties.
inline void FillCandidateColumns(const PointSearch& s, int32_t found) {
    const CandidateColumns c = ColumnsOf(s);
    for (int32_t k = 0; k < found; ++k) {
        const Vector3& p = s.points[s.candidates[k]];
        c.x[k] = p.x;
        c.y[k] = p.y;
        c.z[k] = p.z;
        c.index[k] = static_cast<double>(s.candidates[k]);
    }
}

// How many candidates a gathering may hold; beyond it the tree answers the
// probes. Bounded by the searched points too, so that the set never takes
// more room than they (but a small cloud may still gather a few hundred).
// A set that does not fit is only known so once the limit is read: on a
// face flat to within the cone (all of it near the top in some probe) that
// is wasted, and the sets that pay hold a few hundred points at most.
inline int32_t CandidateLimit(const PointSearch& s) {
    constexpr int32_t kMaxCandidates = 2048;
    constexpr int32_t kMinCandidateLimit = 256;
    const int32_t share = s.active / 8;
    return share > kMinCandidateLimit ? (share < kMaxCandidates ? share : kMaxCandidates) : kMinCandidateLimit;
}

// Room for needed candidates, keeping the indices gathered so far.
bool GrowCandidates(PointSearch& s, int32_t needed);

#if HULLSMITH_SSE2
// The products of the side-by-side points k and k + 1 with the direction
// (dx, dy, dz, each in both lanes), rounded as Dot rounds them: (x dx + y dy) + z dz.
inline __m128d LaneDots(const double* xs, const double* ys, const double* zs, int32_t k, __m128d dx, __m128d dy,
                        __m128d dz) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(xs + k), dx), _mm_mul_pd(_mm_loadu_pd(ys + k), dy)),
                      _mm_mul_pd(_mm_loadu_pd(zs + k), dz));
}

// take ? a : b, lane by lane.
inline __m128d Choose(__m128d take, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(take, a), _mm_andnot_pd(take, b));
}

// The four lanes of a and b, in this order.
inline void StoreLanes(double* out, __m128d a, __m128d b) {
    _mm_storeu_pd(out, a);
    _mm_storeu_pd(out + 2, b);
}
#endif

// While few points are searched, the allowed ones also stand side by side in
// the tree's order (the flat set) and are scanned in blocks: with a thousand
// points or so, a pass in SIMD lanes over the blocks whose bound reaches the
// answer is quicker than a walk of the tree, and the pass along a cone
// test's direction keeps the products for the round's candidate set. The
// lowest index wins ties, as in the plain scan. A rejected point stays in
// its place as not a number, which no comparison takes.

// Makes the flat set when the searched points are few enough, from the
// tree's points and the flags as they are now. Whether it is in use.
bool UseFlat(PointSearch& s, const int32_t* allow);

// Which column a flat scan keeps its products in: those along the cone
// test's direction serve the rounds of the test; a probe's are scratch.
enum class FlatDots { kConeDirection, kProbe };

// FarthestAllowedPoint over the flat set, or -1 when it holds no allowed point.
int FlatFarthest(PointSearch& s, const Vector3& dir, FlatDots dots);

// The same over the products kept along the cone test's direction dir
// (made, where not yet, for the blocks that may hold the answer).
int FlatFarthestOfDots(PointSearch& s, const Vector3& dir);

// Marks a rejected point (in the coordinates and the kept products).
void FlatReject(PointSearch& s, int point);

// GatherCandidates over the flat set, from the products kept for dir.
int32_t FlatGather(PointSearch& s, const Vector3& dir, const int* anchors, int anchorCount, const ConeReach& cone);

// Sets aside the points inside the hull of the diagonal extremes (see
// PointSearch::reserveCount) before the first build: s.order holds 0 ..
// s.active - 1 in order; afterwards the searched ones stand in front.
void SetAsideReserve(PointSearch& s);

// Whether a keeper of the points set aside has been rejected.
bool KeeperRejected(const PointSearch& s, const int32_t* allow);

// Puts the points set aside back into the tree (the held tree and flat set
// are made again); without room for that the search turns to the plain scans.
void RestoreReserve(PointSearch& s);

// The tie table of side (0 .. 5: +x, -x, +y, -y, +z, -z), made now when
// not held; nullptr when there is no room.
PointSearchTie* TiesAlong(PointSearch& s, int side);

// A node's tie entry takes a group of its points (a child's entry, or one
// point with next -inf) in turn, from {-inf, -inf, INT32_MAX}.
inline void TakeTies(PointSearchTie& tie, double extreme, double next, int32_t lowest) {
    if (extreme > tie.extreme) {
        tie.next = Larger(tie.extreme, next);
        tie.extreme = extreme;
        tie.lowest = lowest;
    } else if (extreme == tie.extreme) {
        tie.next = Larger(tie.next, next);
        if (lowest < tie.lowest) tie.lowest = lowest;
    } else {
        tie.next = Larger(tie.next, extreme);
    }
}

// The children of an inner node, field by field: row f of the node's block
// holds field f of each child, in lanes rounded up to two, so that a walk
// reads one block instead of up to eight nodes and bounds them together.
// Eight rows of doubles, then the half sizes as the nodes hold them (three
// rows of floats) and the lowest indices (a row of int32), which take half
// the room, then (in a tree with shells) the shells' four rows of doubles.
enum KidField : int {
    kKidCentreX,
    kKidCentreY,
    kKidCentreZ,
    kKidAxisX,
    kKidAxisY,
    kKidAxisZ,
    kKidRadius,
    kKidThickness,
    kKidDoubleRows
};
// In a tree with shells, four more rows of doubles follow the lowest indices.
enum KidShellField : int { kKidShellOffset = kKidDoubleRows + 2, kKidShellRadius, kKidShellCos, kKidShellSin };
inline int KidLanes(int children) { return (children + 1) & ~1; }
// A block's size in doubles.
inline size_t KidBlockSize(int lanes, bool shells) {
    return static_cast<size_t>(kKidDoubleRows + 2 + (shells ? 4 : 0)) * static_cast<size_t>(lanes);
}
// Row axis (0 .. 2) of the half sizes.
inline float* KidHalves(double* block, int lanes, int axis) {
    return reinterpret_cast<float*>(block + kKidDoubleRows * lanes) + axis * lanes;
}
inline const float* KidHalves(const double* block, int lanes, int axis) {
    return reinterpret_cast<const float*>(block + kKidDoubleRows * lanes) + axis * lanes;
}
inline int32_t* KidMinIndex(double* block, int lanes) {
    return reinterpret_cast<int32_t*>(block + kKidDoubleRows * lanes) + 3 * lanes;
}
inline const int32_t* KidMinIndex(const double* block, int lanes) {
    return reinterpret_cast<const int32_t*>(block + kKidDoubleRows * lanes) + 3 * lanes;
}

// A node's bound along dir as a walk makes it one node at a time, and its
// children's bounds as a walk makes them together in lanes (an inner node):
// what the tests hold against the points.
double NodeBoundOf(const PointSearch& s, int32_t node, const Vector3& dir);
void ChildBoundsOf(const PointSearch& s, int32_t node, const Vector3& dir, double* bounds);

// Rebuilds the tree over the points listed in s.order[0 .. s.active), which
// keep the Morton order of the first build. False (the tree held is kept)
// when there is no room.
bool RebuildTree(PointSearch& s);

}  // namespace point_search
}  // namespace hullsmith

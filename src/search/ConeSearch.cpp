// The searches over the point tree: the farthest allowed point, and the cone
// test of StableFarthestPoint with its candidate sets and the flat set.
#include "search/PointSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/Bits.h"
#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif
#include "base/WideLanes.h"
#if defined(HULLSMITH_WIDE_LANES)
#include <immintrin.h>
#endif

#include "base/Counters.h"
#include "base/PodArray.h"
#include "grow/ConeProbe.h"
#include "grow/FarthestPoint.h"
#include "search/SearchInternal.h"

namespace hullsmith {

namespace {
using point_search::IsFinite;
using point_search::kCandidateMaxMagnitude;
using point_search::kCandidateMinMagnitude;
using point_search::kMaxMagnitude;
using point_search::MaxAbs;
using point_search::Prefetch;
using point_search::BeyondReach;
using point_search::CandidateColumns;
using point_search::ColumnsOf;
using point_search::ConeReach;
using point_search::GrowCandidates;
using point_search::MakeConeReach;
#if HULLSMITH_SSE2
using point_search::Choose;
using point_search::LaneDots;
using point_search::StoreLanes;
#endif

// A direction with what the node bounds need of it.
struct Query {
    Vector3 dir;
    Vector3 across;  // |dir.x|, |dir.y|, |dir.z|
    double size;     // |dir.x| + |dir.y| + |dir.z|
    double length;   // at least |dir|
    double margin;   // above the rounding of any dot product with dir
    bool wide;       // bound children in four-wide lanes
    bool shells;     // the nodes may have shells
};

Query MakeQuery(const PointSearch& s, const Vector3& dir) {
    Query q;
    q.dir = dir;
    q.across = {std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)};
    q.size = q.across.x + q.across.y + q.across.z;
    q.length = std::sqrt(Dot(dir, dir)) * (1.0 + 1e-12);
    q.margin = point_search::kDotMargin * s.magnitude * q.size;
    q.shells = s.shells;
#if defined(HULLSMITH_WIDE_LANES)
    q.wide = HasWideLanes();
#else
    q.wide = false;
#endif
    return q;
}

// Upper bounds of the computed Dot(p, dir) over the node's points:
// Dot(centre, dir) plus an extent, and the margin. With d = p - centre and
// any lambda, Dot(d, dir) = Dot(d, dir - lambda axis) + lambda Dot(d, axis),
// so Dot(d, dir) <= radius |dir - lambda axis| + |lambda| thickness; lambda =
// Dot(dir, axis) makes the first term small for a direction near the axis
// (the disc's extent). The ball's extent radius |dir| holds as well, and so
// does the box's: the sum of |dir| times half, axis by axis.
//
// A half size beyond the float range is infinite, and 0 times it is not a
// number, which never wins a minimum and must not pass a test.
double BoxExtent(const PointSearchNode& node, const Query& q) {
    return q.across.x * node.half[0] + q.across.y * node.half[1] + q.across.z * node.half[2];
}

// What the disc and the shell need of dir and the node's axis: lambda =
// Dot(dir, axis), and |dir - lambda axis| rounded up.
struct AxisSplit {
    double lambda;
    double across;
};

AxisSplit SplitAlong(const Vector3& a, const Query& q) {
    const double lambda = Dot(q.dir, a);
    const Vector3 w = q.dir - a * lambda;
    return {lambda, std::sqrt(Dot(w, w)) + 1e-15 * (q.size + std::fabs(lambda) * 2.0)};
}

double DiscExtent(const PointSearchNode& node, const AxisSplit& split) {
    return node.radius * split.across + std::fabs(split.lambda) * node.thickness;
}

// The shell's bound: Dot(S, dir) plus the outer radius times the greatest
// product of dir with a unit vector of the cone, which is |dir| where dir
// lies within the cone (lambda >= cos |dir|) and lambda cos + |w| sin (the
// cone's edge nearest dir) elsewhere, and no less than 0. Without a shell
// the bound is infinite or not a number, which the least of the bounds
// never takes (it is the first operand of each comparison).
double ShellBound(double centreDot, double lambda, double across, double offset, double outer, double cosine,
                  double sine, const Query& q) {
    const double slack = 1e-14 * q.length;
    const double edge = lambda * cosine + across * sine + slack;
    const double within = lambda >= cosine * q.length - slack ? q.length : edge;
    const double reach = within > 0.0 ? within : 0.0;
    return (centreDot - offset * lambda) + outer * reach + 2.0 * q.margin;
}

// The bound of the least of the three extents, and of the shell's.
double BoundOf(double centreDot, double disc, double ball, double box, double shell, const Query& q) {
    const double round = disc < ball ? disc : ball;
    const double bound = centreDot + (box < round ? box : round) + q.margin;
    return shell < bound ? shell : bound;
}

double NodeShellBound(const PointSearchNode& node, double centreDot, const AxisSplit& split, const Query& q) {
    if (!q.shells) return HUGE_VAL;
    return ShellBound(centreDot, split.lambda, split.across, node.shellOffset, node.shellRadius, node.shellCos,
                      node.shellSin, q);
}

double NodeBound(const PointSearchNode& node, const Query& q) {
    const double centreDot = Dot(node.centre, q.dir);
    const AxisSplit split = SplitAlong(node.axis, q);
    return BoundOf(centreDot, DiscExtent(node, split), node.radius * q.length, BoxExtent(node, q),
                   NodeShellBound(node, centreDot, split, q), q);
}

// NodeBound of each child of an inner node, from its block of child data
// (SearchInternal.h), and each child's lowest index. The lanes round every
// step as NodeBound does, in the same order and with no fused steps, and
// take the least as BoundOf does (min(a, b) is a < b ? a : b, a not a
// number included), so the bounds are the very values of NodeBound.
struct ChildBounds {
    double bound[8];
    const int32_t* minIndex;  // the block's row
};

#if HULLSMITH_SSE2
// Lanes c and c + 1 of a block.
__attribute__((always_inline)) inline void BoundTwo(const double* block, int lanes, int c, const Query& q,
                                                    double* out) {
    using namespace point_search;
    const double* at = block + c;
    auto row = [&](int f) { return _mm_loadu_pd(at + f * lanes); };
    // Two floats, widened exactly.
    auto halves = [&](int axis) {
        return _mm_cvtps_pd(
            _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(KidHalves(block, lanes, axis) + c))));
    };
    const __m128d dx = _mm_set1_pd(q.dir.x), dy = _mm_set1_pd(q.dir.y), dz = _mm_set1_pd(q.dir.z);
    const __m128d centreDot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(row(kKidCentreX), dx), _mm_mul_pd(row(kKidCentreY), dy)),
                                         _mm_mul_pd(row(kKidCentreZ), dz));
    const __m128d nx = row(kKidAxisX), ny = row(kKidAxisY), nz = row(kKidAxisZ);
    const __m128d lambda = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, nx), _mm_mul_pd(dy, ny)), _mm_mul_pd(dz, nz));
    const __m128d wx = _mm_sub_pd(dx, _mm_mul_pd(nx, lambda));
    const __m128d wy = _mm_sub_pd(dy, _mm_mul_pd(ny, lambda));
    const __m128d wz = _mm_sub_pd(dz, _mm_mul_pd(nz, lambda));
    const __m128d ww = _mm_add_pd(_mm_add_pd(_mm_mul_pd(wx, wx), _mm_mul_pd(wy, wy)), _mm_mul_pd(wz, wz));
    const __m128d absLambda = _mm_andnot_pd(_mm_set1_pd(-0.0), lambda);
    const __m128d across = _mm_add_pd(
        _mm_sqrt_pd(ww),
        _mm_mul_pd(_mm_set1_pd(1e-15), _mm_add_pd(_mm_set1_pd(q.size), _mm_mul_pd(absLambda, _mm_set1_pd(2.0)))));
    const __m128d radius = row(kKidRadius);
    const __m128d disc = _mm_add_pd(_mm_mul_pd(radius, across), _mm_mul_pd(absLambda, row(kKidThickness)));
    const __m128d ball = _mm_mul_pd(radius, _mm_set1_pd(q.length));
    const __m128d box = _mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_set1_pd(q.across.x), halves(0)), _mm_mul_pd(_mm_set1_pd(q.across.y), halves(1))),
        _mm_mul_pd(_mm_set1_pd(q.across.z), halves(2)));
    const __m128d extent = _mm_min_pd(box, _mm_min_pd(disc, ball));
    const __m128d bound = _mm_add_pd(_mm_add_pd(centreDot, extent), _mm_set1_pd(q.margin));
    if (!q.shells) {
        _mm_storeu_pd(out + c, bound);
        return;
    }
    const __m128d length = _mm_set1_pd(q.length), slack = _mm_set1_pd(1e-14 * q.length);
    const __m128d cosine = row(kKidShellCos);
    const __m128d edge =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(lambda, cosine), _mm_mul_pd(across, row(kKidShellSin))), slack);
    const __m128d inside = _mm_cmpge_pd(lambda, _mm_sub_pd(_mm_mul_pd(cosine, length), slack));
    const __m128d reach = _mm_max_pd(Choose(inside, length, edge), _mm_setzero_pd());
    const __m128d shell = _mm_add_pd(_mm_add_pd(_mm_sub_pd(centreDot, _mm_mul_pd(row(kKidShellOffset), lambda)),
                                                _mm_mul_pd(row(kKidShellRadius), reach)),
                                     _mm_set1_pd(2.0 * q.margin));
    _mm_storeu_pd(out + c, _mm_min_pd(shell, bound));
}
#endif

#if defined(HULLSMITH_WIDE_LANES)
__attribute__((target("avx"))) inline __m256d KidRow(const double* at, int field, int lanes) {
    return _mm256_loadu_pd(at + field * lanes);
}

__attribute__((target("avx"))) inline __m256d KidHalfRow(const double* block, int lanes, int axis, int c) {
    return _mm256_cvtps_pd(_mm_loadu_ps(point_search::KidHalves(block, lanes, axis) + c));
}

__attribute__((target("avx"))) void BoundChildrenWide(const double* block, int lanes, const Query& q,
                                                      ChildBounds& out) {
    using namespace point_search;
    const __m256d dx = _mm256_set1_pd(q.dir.x), dy = _mm256_set1_pd(q.dir.y), dz = _mm256_set1_pd(q.dir.z);
    const __m256d ax = _mm256_set1_pd(q.across.x), ay = _mm256_set1_pd(q.across.y), az = _mm256_set1_pd(q.across.z);
    const __m256d size = _mm256_set1_pd(q.size), length = _mm256_set1_pd(q.length), margin = _mm256_set1_pd(q.margin);
    const __m256d tiny = _mm256_set1_pd(1e-15), two = _mm256_set1_pd(2.0), sign = _mm256_set1_pd(-0.0);
    const __m256d slack = _mm256_set1_pd(1e-14 * q.length), twoMargins = _mm256_set1_pd(2.0 * q.margin);
    int c = 0;
    for (; c + 4 <= lanes; c += 4) {
        const double* at = block + c;
        const __m256d centreDot = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(KidRow(at, kKidCentreX, lanes), dx),
                                                              _mm256_mul_pd(KidRow(at, kKidCentreY, lanes), dy)),
                                                _mm256_mul_pd(KidRow(at, kKidCentreZ, lanes), dz));
        const __m256d nx = KidRow(at, kKidAxisX, lanes), ny = KidRow(at, kKidAxisY, lanes),
                      nz = KidRow(at, kKidAxisZ, lanes);
        const __m256d lambda =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, nx), _mm256_mul_pd(dy, ny)), _mm256_mul_pd(dz, nz));
        const __m256d wx = _mm256_sub_pd(dx, _mm256_mul_pd(nx, lambda));
        const __m256d wy = _mm256_sub_pd(dy, _mm256_mul_pd(ny, lambda));
        const __m256d wz = _mm256_sub_pd(dz, _mm256_mul_pd(nz, lambda));
        const __m256d ww =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(wx, wx), _mm256_mul_pd(wy, wy)), _mm256_mul_pd(wz, wz));
        const __m256d absLambda = _mm256_andnot_pd(sign, lambda);
        const __m256d across =
            _mm256_add_pd(_mm256_sqrt_pd(ww), _mm256_mul_pd(tiny, _mm256_add_pd(size, _mm256_mul_pd(absLambda, two))));
        const __m256d radius = KidRow(at, kKidRadius, lanes);
        const __m256d disc =
            _mm256_add_pd(_mm256_mul_pd(radius, across), _mm256_mul_pd(absLambda, KidRow(at, kKidThickness, lanes)));
        const __m256d ball = _mm256_mul_pd(radius, length);
        const __m256d box = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, KidHalfRow(block, lanes, 0, c)),
                                                        _mm256_mul_pd(ay, KidHalfRow(block, lanes, 1, c))),
                                          _mm256_mul_pd(az, KidHalfRow(block, lanes, 2, c)));
        const __m256d extent = _mm256_min_pd(box, _mm256_min_pd(disc, ball));
        const __m256d bound = _mm256_add_pd(_mm256_add_pd(centreDot, extent), margin);
        if (!q.shells) {
            _mm256_storeu_pd(out.bound + c, bound);
            continue;
        }
        const __m256d cosine = KidRow(at, kKidShellCos, lanes);
        const __m256d edge = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(lambda, cosine), _mm256_mul_pd(across, KidRow(at, kKidShellSin, lanes))),
            slack);
        const __m256d inside = _mm256_cmp_pd(lambda, _mm256_sub_pd(_mm256_mul_pd(cosine, length), slack), _CMP_GE_OQ);
        const __m256d reach = _mm256_max_pd(_mm256_blendv_pd(edge, length, inside), _mm256_setzero_pd());
        const __m256d shell = _mm256_add_pd(
            _mm256_add_pd(_mm256_sub_pd(centreDot, _mm256_mul_pd(KidRow(at, kKidShellOffset, lanes), lambda)),
                          _mm256_mul_pd(KidRow(at, kKidShellRadius, lanes), reach)),
            twoMargins);
        _mm256_storeu_pd(out.bound + c, _mm256_min_pd(shell, bound));
    }
    if (c < lanes) BoundTwo(block, lanes, c, q, out.bound);
}
#endif

void BoundChildren(const PointSearch& s, const PointSearchNode& node, const Query& q, ChildBounds& out) {
    const double* block = s.kids + node.end;
    const int lanes = point_search::KidLanes(node.begin);
    out.minIndex = point_search::KidMinIndex(block, lanes);
#if defined(HULLSMITH_WIDE_LANES)
    if (q.wide) {
        BoundChildrenWide(block, lanes, q, out);
        return;
    }
#endif
#if HULLSMITH_SSE2
    for (int c = 0; c < lanes; c += 2) BoundTwo(block, lanes, c, q, out.bound);
#else
    using namespace point_search;
    for (int c = 0; c < node.begin; ++c) {
        auto row = [&](int f) { return block[f * lanes + c]; };
        const double centreDot = row(kKidCentreX) * q.dir.x + row(kKidCentreY) * q.dir.y + row(kKidCentreZ) * q.dir.z;
        const Vector3 a = {row(kKidAxisX), row(kKidAxisY), row(kKidAxisZ)};
        const double lambda = Dot(q.dir, a);
        const Vector3 w = q.dir - a * lambda;
        const double across = std::sqrt(Dot(w, w)) + 1e-15 * (q.size + std::fabs(lambda) * 2.0);
        const double radius = row(kKidRadius);
        const double disc = radius * across + std::fabs(lambda) * row(kKidThickness);
        const double box = q.across.x * KidHalves(block, lanes, 0)[c] + q.across.y * KidHalves(block, lanes, 1)[c] +
                           q.across.z * KidHalves(block, lanes, 2)[c];
        const double shell = q.shells ? ShellBound(centreDot, lambda, across, row(kKidShellOffset),
                                                   row(kKidShellRadius), row(kKidShellCos), row(kKidShellSin), q)
                                      : HUGE_VAL;
        out.bound[c] = BoundOf(centreDot, disc, radius * q.length, box, shell, q);
    }
#endif
}

struct Best {
    int index = -1;
    double dot = 0.0;

    // The plain scan's order: greater dot product, then lower index.
    bool Beaten(double d, int i) const { return index < 0 || d > dot || (d == dot && i < index); }
    bool MayBeBeaten(double bound, int lowestIndex) const {
        return index < 0 || bound > dot || (bound == dot && lowestIndex < index);
    }
};

struct StackEntry {
    int32_t node;
    double bound;
};

// Fetches a leaf's points and their flags ahead of their use.
void FetchLeaf(const PointSearch& s, const PointSearchNode& leaf, const int32_t* allow) {
    for (int32_t at = leaf.begin; at < leaf.end; ++at) {
        const int32_t i = s.order[at];
        Prefetch(s.points + i);
        if (allow != nullptr) Prefetch(allow + i);
    }
}

// What a search leaves for a gathering along the same direction: the
// frontier of its walk, every leaf it scanned and every node it passed over,
// with the bound it had for it. Their subtrees hold every point of the tree,
// so a gathering can start from them instead of the root, with the bounds
// already made and the scanned points still in the cache.
enum TrailBound : int32_t {
    kBoundToMake = -1,  // none made yet
    kNodeBound = 1,
    kInReach = 2,  // a gathering's: NodeBound made and found in reach
};

struct TrailEntry {
    int32_t node;
    TrailBound kind;
    double bound;
};

struct SearchTrail {
    static constexpr int kRoom = 512;
    TrailEntry entry[kRoom];
    int count = 0;
    bool complete = false;  // the walk fitted; otherwise it is no use

    void Clear() {
        count = 0;
        complete = true;
    }
    void Note(int32_t node, TrailBound kind, double bound) {
        if (count == kRoom) {
            complete = false;
            return;
        }
        entry[count++] = {node, kind, bound};
    }
};

// Opens an inner node for a best-first walk: the children that mayEnter
// lets in go on the stack above top in ascending bound order, so that the
// highest comes off first; the others are noted on the trail (if any) as passed.
template <typename MayEnter>
void OpenNode(const PointSearch& s, const PointSearchNode& node, const Query& q, const MayEnter& mayEnter,
              StackEntry* stack, int& top, SearchTrail* trail) {
    HULLSMITH_COUNT(kNodesOpened, 1);
    ChildBounds kids;
    BoundChildren(s, node, q, kids);
    const int first = top;
    for (int32_t c = 0; c < node.begin; ++c) {
        const StackEntry kid = {node.child + c, kids.bound[c]};
        if (!mayEnter(kid.bound, kids.minIndex[c])) {
            if (trail != nullptr) trail->Note(kid.node, kNodeBound, kid.bound);
            continue;
        }
        Prefetch(s.nodes + kid.node);
        int at = top++;
        while (at > first && stack[at - 1].bound > kid.bound) {
            stack[at] = stack[at - 1];
            --at;
        }
        stack[at] = kid;
    }
}

void SearchTree(const PointSearch& s, const Vector3& dir, const int32_t* allow, Best& result, SearchTrail* trail) {
    if (trail != nullptr) trail->Clear();
    if (s.root < 0) return;
    // A local copy stays in registers through the leaf loops.
    Best best = result;
    const Query q = MakeQuery(s, dir);
    StackEntry stack[256];
    int top = 0;
    stack[top++] = {s.root, NodeBound(s.nodes[s.root], q)};
    while (top > 0) {
        const StackEntry e = stack[--top];
        const PointSearchNode& node = s.nodes[e.node];
        // Passed over, or a leaf scanned: the frontier of the walk.
        const bool passed = !best.MayBeBeaten(e.bound, node.minIndex);
        if ((passed || node.child < 0) && trail != nullptr) trail->Note(e.node, kNodeBound, e.bound);
        if (passed) continue;
        if (node.child < 0) {
            HULLSMITH_COUNT(kLeafPoints, node.end - node.begin);
            for (int32_t at = node.begin; at < node.end; ++at) {
                const int32_t i = s.order[at];
                if (allow != nullptr && allow[i] == 0) continue;
                const double d = Dot(s.points[i], dir);
                if (best.Beaten(d, i)) {
                    best.index = i;
                    best.dot = d;
                }
            }
            continue;
        }
        OpenNode(
            s, node, q, [&](double bound, int lowest) { return best.MayBeBeaten(bound, lowest); }, stack, top, trail);
    }
    result = best;
}

// The side (0 .. 5: +x, -x, +y, -y, +z, -z) of a direction along a
// coordinate axis, or -1. The other two components are zero, so a point's
// product is (0 + 0) + its coordinate times the third, exactly as that
// product rounds: monotonic in the coordinate.
int AxisSide(const Vector3& dir) {
    const bool x = dir.x != 0.0, y = dir.y != 0.0, z = dir.z != 0.0;
    if (static_cast<int>(x) + static_cast<int>(y) + static_cast<int>(z) != 1) return -1;
    const double c = x ? dir.x : y ? dir.y : dir.z;
    return 2 * (x ? 0 : y ? 1 : 2) + (c < 0.0 ? 1 : 0);
}

// A walk for a direction along an axis, on the exact bounds of the tie
// table: a flat face across the axis ties all its points, and a node of the
// face is passed over once keep says that no point of its bound and lowest
// index could be kept (for the search, once its lowest index at the bound
// is no lower than the best's). The lowest first among equal bounds, so the
// first point found at the greatest product is as a rule the answer. keep
// has MayEnter(bound, lowest) and Offer(product, index).
//
// The walk also brings the entries it passes through up to date with the
// flags: the cone test rejects the points of a face in index order, and an
// entry still naming a rejected point would send every later search into
// its node. (Flags only go from allowed to rejected, so an entry made under
// older flags stays sound, only looser.)
template <typename Keep>
void WalkTieTables(const PointSearch& s, PointSearchTie* ties, int side, const Vector3& dir, const int32_t* allow,
                   Keep& keep, SearchTrail* trail) {
    const double scale = std::fabs(side < 2 ? dir.x : side < 4 ? dir.y : dir.z);
    const double sign = side % 2 == 0 ? 1.0 : -1.0;
    const int axis = side / 2;
    struct Entry {
        int32_t node;
        double bound;    // the greatest product in the node
        int32_t lowest;  // no point of lower index reaches bound; -1: the node's children are done
    };
    // Only the points at the extreme reach the bound when the next value rounds below it.
    auto entryOf = [&](int32_t n) {
        const PointSearchTie& t = ties[n];
        const double bound = t.extreme * scale;
        return Entry{n, bound, t.next * scale < bound ? t.lowest : s.nodes[n].minIndex};
    };
    Entry stack[512];
    int top = 0;
    stack[top++] = entryOf(s.root);
    while (top > 0) {
        const Entry e = stack[--top];
        const PointSearchNode& node = s.nodes[e.node];
        if (e.lowest < 0) {
            PointSearchTie tie = {-HUGE_VAL, -HUGE_VAL, INT32_MAX};
            for (int32_t c = 0; c < node.begin; ++c) {
                const PointSearchTie& kid = ties[node.child + c];
                point_search::TakeTies(tie, kid.extreme, kid.next, kid.lowest);
            }
            ties[e.node] = tie;
            continue;
        }
        const bool passed = !keep.MayEnter(e.bound, e.lowest);
        if ((passed || node.child < 0) && trail != nullptr) trail->Note(e.node, kNodeBound, e.bound);
        if (passed) continue;
        if (node.child < 0) {
            HULLSMITH_COUNT(kLeafPoints, node.end - node.begin);
            PointSearchTie tie = {-HUGE_VAL, -HUGE_VAL, INT32_MAX};
            for (int32_t at = node.begin; at < node.end; ++at) {
                const int32_t i = s.order[at];
                if (allow != nullptr && allow[i] == 0) continue;
                const Vector3& p = s.points[i];
                point_search::TakeTies(tie, sign * (axis == 0 ? p.x : axis == 1 ? p.y : p.z), -HUGE_VAL, i);
                keep.Offer(Dot(p, dir), i);
            }
            ties[e.node] = tie;
            continue;
        }
        stack[top++] = {e.node, e.bound, -1};
        HULLSMITH_COUNT(kNodesOpened, 1);
        const int first = top;
        for (int32_t c = 0; c < node.begin; ++c) {
            const Entry kid = entryOf(node.child + c);
            if (!keep.MayEnter(kid.bound, kid.lowest)) {
                if (trail != nullptr) trail->Note(kid.node, kNodeBound, kid.bound);
                continue;
            }
            int at = top++;
            while (at > first && (stack[at - 1].bound > kid.bound ||
                                  (stack[at - 1].bound == kid.bound && stack[at - 1].lowest < kid.lowest))) {
                stack[at] = stack[at - 1];
                --at;
            }
            stack[at] = kid;
        }
    }
}

void SearchAlongAxis(const PointSearch& s, PointSearchTie* ties, int side, const Vector3& dir, const int32_t* allow,
                     Best& result, SearchTrail* trail) {
    if (trail != nullptr) trail->Clear();
    if (s.root < 0) return;
    // SearchTree along an axis. A local copy stays in registers through the leaf loops.
    struct {
        Best best;
        bool MayEnter(double bound, int32_t lowest) const { return best.MayBeBeaten(bound, lowest); }
        void Offer(double d, int32_t i) {
            if (best.Beaten(d, i)) {
                best.index = i;
                best.dot = d;
            }
        }
    } keep{result};
    WalkTieTables(s, ties, side, dir, allow, keep, trail);
    result = keep.best;
}

// A point with its product along a direction.
struct RankedPoint {
    double dot;
    int32_t index;
};

// The scans' order: greater product, then lower index.
bool RanksBefore(const RankedPoint& a, const RankedPoint& b) {
    return a.dot > b.dot || (a.dot == b.dot && a.index < b.index);
}

// The k allowed points of highest rank seen so far, in a heap whose front
// is the last in rank once k are held.
struct TopRanks {
    RankedPoint* heap;
    int32_t k;
    int32_t held = 0;

    static bool Ranks(const RankedPoint& a, const RankedPoint& b) { return RanksBefore(a, b); }
    // Whether a node bounded by bound, whose points of lower index than
    // lowest cannot reach it, may hold one of the top k.
    bool MayEnter(double bound, int lowest) const {
        return held < k || bound > heap[0].dot || (bound == heap[0].dot && lowest < heap[0].index);
    }
    // Whether p would be held: most points of a face are not, and go by on this test alone.
    bool Takes(const RankedPoint& p) const { return held < k || RanksBefore(p, heap[0]); }
    void Offer(double d, int32_t i) {
        const RankedPoint p = {d, i};
        if (Takes(p)) Offer(p);
    }
    void Offer(const RankedPoint& p) {
        if (held < k) {
            heap[held++] = p;
            std::push_heap(heap, heap + held, Ranks);
        } else if (RanksBefore(p, heap[0])) {
            // p takes the front's place and sinks below every child it ranks before.
            int32_t at = 0;
            for (int32_t child = 1; child < held; child = 2 * at + 1) {
                if (child + 1 < held && RanksBefore(heap[child], heap[child + 1])) ++child;
                if (!RanksBefore(p, heap[child])) break;
                heap[at] = heap[child];
                at = child;
            }
            heap[at] = p;
        }
    }
    // Best first.
    int32_t Sort() {
        std::sort_heap(heap, heap + held, Ranks);
        return held;
    }
};

// TopAlong for a direction along a coordinate axis, on the exact bounds of
// the tie table as SearchAlongAxis walks them: a face across the axis ties
// all its points, and a node of the face is passed over once its lowest
// index at the bound is no lower than the k-th held, so the walk reads the
// leaves of the k lowest indices, not the face. It brings the entries it
// passes up to date with the flags, as SearchAlongAxis does.
void TopAlongAxis(const PointSearch& s, PointSearchTie* ties, int side, const Vector3& dir, const int32_t* allow,
                  TopRanks& top, SearchTrail& trail) {
    WalkTieTables(s, ties, side, dir, allow, top, &trail);
}

// The k allowed points of highest rank along dir, best first, into out
// (all of them when there are fewer), and the walk's trail. On a face
// that is flat to within the bounds' margin (a scanned plane, a part's
// side) no bound tells the face's leaves apart, so a search there reads
// the whole face; the cone test rejects the face's points highest first,
// one per round, and the list answers a run of those rounds for one walk.
// Along a coordinate axis the tie tables bound the nodes exactly.
void TopAlong(PointSearch& s, const Vector3& dir, const int32_t* allow, int32_t k, PodArray<RankedPoint>& out,
              SearchTrail& trail) {
    trail.Clear();
    out.count = 0;
    if (s.root < 0 || k <= 0) return;
    HULLSMITH_COUNT(kTreeQueries, 1);
    if (out.capacity < k) out.Reserve(k);
    TopRanks top{out.items, k};
    const int side = AxisSide(dir);
    PointSearchTie* ties = side >= 0 ? point_search::TiesAlong(s, side) : nullptr;
    if (ties != nullptr) {
        TopAlongAxis(s, ties, side, dir, allow, top, trail);
        out.count = top.Sort();
        return;
    }
    auto mayEnter = [&](double bound, int lowest) { return top.MayEnter(bound, lowest); };
    const Query q = MakeQuery(s, dir);
    StackEntry stack[256];
    int depth = 0;
    // The root is entered whatever its bound; +inf bounds it too, for the trail.
    stack[depth++] = {s.root, HUGE_VAL};
    while (depth > 0) {
        const StackEntry e = stack[--depth];
        const PointSearchNode& node = s.nodes[e.node];
        const bool passed = !mayEnter(e.bound, node.minIndex);
        if (passed || node.child < 0) trail.Note(e.node, kNodeBound, e.bound);
        if (passed) continue;
        if (node.child < 0) {
            HULLSMITH_COUNT(kLeafPoints, node.end - node.begin);
            // The walk reads most leaves of the face: their misses overlap when fetched together.
            FetchLeaf(s, node, allow);
            if (depth > 0 && s.nodes[stack[depth - 1].node].child < 0)
                FetchLeaf(s, s.nodes[stack[depth - 1].node], allow);
            for (int32_t at = node.begin; at < node.end; ++at) {
                const int32_t i = s.order[at];
                if (allow[i] == 0) continue;
                top.Offer(Dot(s.points[i], dir), i);
            }
            continue;
        }
        OpenNode(s, node, q, mayEnter, stack, depth, &trail);
    }
    out.count = top.Sort();
}

// The allowed point of rank k along dir (the k-th in the scans' order:
// greater product, then lower index), or the last of fewer, or -1 for none.
// Its walk leaves the trail a gathering along dir starts from. Any allowed
// point bounds the answers of the cone test while it stays allowed; one of
// small rank makes a small candidate set on a dense surface, where the
// confirmed points lie far below the round's candidates.
int RankedAlong(const PointSearch& s, const Vector3& dir, const int32_t* allow, int k, SearchTrail& trail) {
    constexpr int kMostRank = 32;
    trail.Clear();
    if (s.root < 0 || k <= 0 || k > kMostRank) return -1;
    HULLSMITH_COUNT(kTreeQueries, 1);
    const Query q = MakeQuery(s, dir);
    double topDot[kMostRank];
    int topIndex[kMostRank];
    int held = 0;
    // A node may hold a point of the top k while it beats the k-th so far.
    auto mayEnter = [&](double bound, int lowest) {
        if (held < k) return true;
        const double d = topDot[k - 1];
        return bound > d || (bound == d && lowest < topIndex[k - 1]);
    };
    StackEntry stack[256];
    int top = 0;
    stack[top++] = {s.root, NodeBound(s.nodes[s.root], q)};
    while (top > 0) {
        const StackEntry e = stack[--top];
        const PointSearchNode& node = s.nodes[e.node];
        const bool passed = !mayEnter(e.bound, node.minIndex);
        if (passed || node.child < 0) trail.Note(e.node, kNodeBound, e.bound);
        if (passed) continue;
        if (node.child < 0) {
            HULLSMITH_COUNT(kLeafPoints, node.end - node.begin);
            for (int32_t at = node.begin; at < node.end; ++at) {
                const int32_t i = s.order[at];
                if (allow[i] == 0) continue;
                const double d = Dot(s.points[i], dir);
                if (held == k && !(d > topDot[k - 1] || (d == topDot[k - 1] && i < topIndex[k - 1]))) continue;
                int j = held < k ? held++ : k - 1;
                while (j > 0 && (topDot[j - 1] < d || (topDot[j - 1] == d && topIndex[j - 1] > i))) {
                    topDot[j] = topDot[j - 1];
                    topIndex[j] = topIndex[j - 1];
                    --j;
                }
                topDot[j] = d;
                topIndex[j] = i;
            }
            continue;
        }
        OpenNode(s, node, q, mayEnter, stack, top, &trail);
    }
    return held > 0 ? topIndex[held - 1] : -1;
}

int FarthestAllowedFrom(PointSearch& s, const Vector3& dir, const int32_t* allow, int hint,
                        SearchTrail* trail = nullptr) {
    Best best;
    if (hint >= 0 && allow[hint] != 0) {
        best.index = hint;
        best.dot = Dot(s.points[hint], dir);
    }
    HULLSMITH_COUNT(kTreeQueries, 1);
    const int side = AxisSide(dir);
    PointSearchTie* ties = side >= 0 ? point_search::TiesAlong(s, side) : nullptr;
    if (ties != nullptr) {
        SearchAlongAxis(s, ties, side, dir, allow, best, trail);
    } else {
        SearchTree(s, dir, allow, best, trail);
    }
    return best.index;
}

// The allowed points that could answer some probe of the cone around dir,
// given that the anchors stay allowed: for a probe q with |q - dir| <= tilt,
// Dot(p, q) - Dot(r, q) <= Dot(p - r, dir) + |p - r| tilt, so a point with
// Dot(p, dir) + |p - r| tilt below Dot(r, dir) (less a generous allowance for
// the rounding of all these dot products) loses every probe to the anchor r.
// The walk starts from the root, or from the trail of a search along dir
// (made with the same flags). Returns the number of candidates, or -1 when
// there are too many to pay.
int32_t GatherCandidates(PointSearch& s, const Vector3& dir, const int32_t* allow, const int* anchors, int anchorCount,
                         const ConeReach& cone, const SearchTrail* trail) {
    const point_search::GatherAnchors anchor(s, dir, anchors, anchorCount, cone);
    anchorCount = anchor.count;
    const Vector3* r = anchor.r;
    const double* threshold = anchor.threshold;
    // Whether Dot(x, dir) <= bound, for all x within `spread` of c, leaves x
    // out of reach of some anchor: bound + (|c - r| + spread) reach below
    // r's threshold.
    const double reach2 = cone.reach * cone.reach;
    auto outOfReach = [&](double bound, const Vector3& c, double spread) {
        for (int a = 0; a < anchorCount; ++a) {
            if (BeyondReach(threshold[a] - bound - spread * cone.reach, c - r[a], reach2)) return true;
        }
        return false;
    };

    const Query q = MakeQuery(s, dir);
    const int32_t limit = point_search::CandidateLimit(s);
    int32_t found = 0;
    const TrailEntry rootStart = {s.root, kBoundToMake, 0.0};
    const TrailEntry* starts = trail != nullptr ? trail->entry : &rootStart;
    const int startCount = trail != nullptr ? trail->count : (s.root >= 0 ? 1 : 0);
    TrailEntry stack[256];
    int top = 0;
    for (int start = 0; start < startCount; ++start) {
        stack[top++] = starts[start];
        while (top > 0) {
            const TrailEntry e = stack[--top];
            const PointSearchNode& node = s.nodes[e.node];
            if (e.kind != kInReach &&
                outOfReach(e.kind == kNodeBound ? e.bound : NodeBound(node, q), node.centre, node.radius))
                continue;
            if (node.child >= 0) {
                // The children are bounded together, and only those in reach go on the stack.
                HULLSMITH_COUNT(kNodesOpened, 1);
                ChildBounds kids;
                BoundChildren(s, node, q, kids);
                const double* block = s.kids + node.end;
                const int lanes = point_search::KidLanes(node.begin);
                for (int32_t c = 0; c < node.begin; ++c) {
                    const Vector3 centre = {block[point_search::kKidCentreX * lanes + c],
                                            block[point_search::kKidCentreY * lanes + c],
                                            block[point_search::kKidCentreZ * lanes + c]};
                    if (outOfReach(kids.bound[c], centre, block[point_search::kKidRadius * lanes + c])) continue;
                    Prefetch(s.nodes + node.child + c);
                    stack[top++] = {node.child + c, kInReach, kids.bound[c]};
                }
                continue;
            }
            // The points of a leaf, and of the leaf likely next, lie anywhere in
            // memory: their misses overlap when fetched together.
            FetchLeaf(s, node, allow);
            if (top > 0 && s.nodes[stack[top - 1].node].child < 0) FetchLeaf(s, s.nodes[stack[top - 1].node], allow);
            // With one anchor and room for the whole leaf, every point is written
            // and counted only when kept: a dense set keeps a third or so of the
            // points it meets, in no pattern a branch could follow.
            const int32_t leafCount = node.end - node.begin;
            HULLSMITH_COUNT(kGatherPoints, leafCount);
            if (anchorCount == 1 && found + leafCount <= limit && GrowCandidates(s, found + leafCount)) {
                const Vector3& r0 = r[0];
                const double t0 = threshold[0];
                for (int32_t at = node.begin; at < node.end; ++at) {
                    const int32_t i = s.order[at];
                    const Vector3& p = s.points[i];
                    const bool beyond = BeyondReach(t0 - Dot(p, dir), p - r0, reach2);
                    s.candidates[found] = i;
                    found += static_cast<int32_t>((allow[i] != 0) & !beyond);
                }
                continue;
            }
            for (int32_t at = node.begin; at < node.end; ++at) {
                const int32_t i = s.order[at];
                if (allow[i] == 0) continue;
                const Vector3& p = s.points[i];
                if (outOfReach(Dot(p, dir), p, 0.0)) continue;
                if (found == limit) {
                    s.candidateOverflow = found;
                    return -1;
                }
                if (!GrowCandidates(s, found + 1)) return -1;
                s.candidates[found++] = i;
            }
        }
    }
    point_search::FillCandidateColumns(s, found);
    HULLSMITH_COUNT(kCandidatesKept, found);
    return found;
}

// FarthestAllowedPoint over the candidate set. The answer is the greatest
// dot product, then the lowest index: a total order, so the scan order and
// the split into SIMD lanes do not matter. Each product is rounded exactly as
// the plain scan rounds it, (x * dx + y * dy) + z * dz, with no fused steps.
int ScanCandidates(const PointSearch& s, int32_t found, const Vector3& dir) {
    HULLSMITH_COUNT(kCandidateScans, 1);
    HULLSMITH_COUNT(kCandidatesScanned, found);
    const CandidateColumns c = ColumnsOf(s);
    const double* xs = c.x;
    const double* ys = c.y;
    const double* zs = c.z;
    Best best;
    int32_t k = 0;
#if HULLSMITH_SSE2
    if (found >= 4) {
        const double* is = c.index;
        const __m128d dx = _mm_set1_pd(dir.x), dy = _mm_set1_pd(dir.y), dz = _mm_set1_pd(dir.z);
        // Lanes start below every finite product, with an index above every index.
        __m128d bestA = _mm_set1_pd(-HUGE_VAL), indexA = _mm_set1_pd(HUGE_VAL);
        __m128d bestB = bestA, indexB = indexA;
        for (; k + 4 <= found; k += 4) {
            const __m128d dA = LaneDots(xs, ys, zs, k, dx, dy, dz);
            const __m128d dB = LaneDots(xs, ys, zs, k + 2, dx, dy, dz);
            const __m128d iA = _mm_loadu_pd(is + k), iB = _mm_loadu_pd(is + k + 2);
            const __m128d takeA =
                _mm_or_pd(_mm_cmpgt_pd(dA, bestA), _mm_and_pd(_mm_cmpeq_pd(dA, bestA), _mm_cmplt_pd(iA, indexA)));
            const __m128d takeB =
                _mm_or_pd(_mm_cmpgt_pd(dB, bestB), _mm_and_pd(_mm_cmpeq_pd(dB, bestB), _mm_cmplt_pd(iB, indexB)));
            bestA = Choose(takeA, dA, bestA);
            indexA = Choose(takeA, iA, indexA);
            bestB = Choose(takeB, dB, bestB);
            indexB = Choose(takeB, iB, indexB);
        }
        if (k + 2 <= found) {
            const __m128d dA = LaneDots(xs, ys, zs, k, dx, dy, dz);
            const __m128d iA = _mm_loadu_pd(is + k);
            const __m128d takeA =
                _mm_or_pd(_mm_cmpgt_pd(dA, bestA), _mm_and_pd(_mm_cmpeq_pd(dA, bestA), _mm_cmplt_pd(iA, indexA)));
            bestA = Choose(takeA, dA, bestA);
            indexA = Choose(takeA, iA, indexA);
            k += 2;
        }
        // The four lanes to one by the same order, without a branch: B
        // against A, then the high lane against the low (a lane that saw
        // nothing loses to any that did).
        const __m128d takeB =
            _mm_or_pd(_mm_cmpgt_pd(bestB, bestA), _mm_and_pd(_mm_cmpeq_pd(bestB, bestA), _mm_cmplt_pd(indexB, indexA)));
        const __m128d pairDot = Choose(takeB, bestB, bestA), pairIndex = Choose(takeB, indexB, indexA);
        const __m128d highDot = _mm_unpackhi_pd(pairDot, pairDot), highIndex = _mm_unpackhi_pd(pairIndex, pairIndex);
        const __m128d takeHigh =
            _mm_or_pd(_mm_cmpgt_pd(highDot, pairDot),
                      _mm_and_pd(_mm_cmpeq_pd(highDot, pairDot), _mm_cmplt_pd(highIndex, pairIndex)));
        const double laneIndex = _mm_cvtsd_f64(Choose(takeHigh, highIndex, pairIndex));
        if (laneIndex < HUGE_VAL) {
            best.index = static_cast<int>(laneIndex);
            best.dot = _mm_cvtsd_f64(Choose(takeHigh, highDot, pairDot));
        }
    }
#endif
    for (; k < found; ++k) {
        const int32_t i = s.candidates[k];
        const double d = xs[k] * dir.x + ys[k] * dir.y + zs[k] * dir.z;
        if (best.Beaten(d, i)) {
            best.index = i;
            best.dot = d;
        }
    }
    return best.index;
}

// Moves to the front of the set the candidates that could beat or tie m in
// some probe (m among them) and returns their number. While m stays allowed
// every probe's answer is one of them: the same bound as the gathering's,
// around m instead of the anchor.
int32_t PartitionAround(PointSearch& s, int32_t found, const Vector3& dir, int m, const ConeReach& cone) {
    const CandidateColumns c = ColumnsOf(s);
    double* xs = c.x;
    double* ys = c.y;
    double* zs = c.z;
    double* is = c.index;
    const Vector3& r = s.points[m];
    const double threshold = Dot(r, dir) - cone.slack;
    const double reach2 = cone.reach * cone.reach;
    int32_t front = 0;
    for (int32_t k = 0; k < found; ++k) {
        // Out of reach when Dot(p, dir) + |p - r| reach < threshold, as in the gathering.
        const Vector3 p = {xs[k], ys[k], zs[k]};
        if (BeyondReach(threshold - Dot(p, dir), p - r, reach2)) continue;
        if (k != front) {
            const int32_t i = s.candidates[k];
            s.candidates[k] = s.candidates[front];
            s.candidates[front] = i;
            const double x = xs[k], y = ys[k], z = zs[k], w = is[k];
            xs[k] = xs[front];
            ys[k] = ys[front];
            zs[k] = zs[front];
            is[k] = is[front];
            xs[front] = x;
            ys[front] = y;
            zs[front] = z;
            is[front] = w;
        }
        ++front;
    }
    return front;
}

// The kDeepRank-th of the gathered candidates (s.candidates[0 .. found),
// also after an overflow) in the scans' order along dir (greater product,
// then lower index), or -1 for a set that is small anyway.
constexpr int32_t kDeepRank = 96;
int DeepCandidate(const PointSearch& s, int32_t found, const Vector3& dir) {
    if (found <= 8 * kDeepRank) return -1;
    struct Ranked {
        double dot;
        int32_t index;
    };
    Ranked* ranked = static_cast<Ranked*>(std::malloc(static_cast<size_t>(found) * sizeof(Ranked)));
    if (ranked == nullptr) return -1;
    for (int32_t k = 0; k < found; ++k) ranked[k] = {Dot(s.points[s.candidates[k]], dir), s.candidates[k]};
    std::nth_element(ranked, ranked + (kDeepRank - 1), ranked + found, [](const Ranked& a, const Ranked& b) {
        return a.dot > b.dot || (a.dot == b.dot && a.index < b.index);
    });
    const int deep = ranked[kDeepRank - 1].index;
    std::free(ranked);
    return deep;
}

// Takes a rejected point out of the set (the last candidate fills its
// place: the scans do not depend on the order). Returns the new count.
int32_t DropCandidate(PointSearch& s, int32_t found, int point) {
    const CandidateColumns c = ColumnsOf(s);
    for (int32_t k = 0; k < found; ++k) {
        if (s.candidates[k] != point) continue;
        const int32_t last = found - 1;
        s.candidates[k] = s.candidates[last];
        c.x[k] = c.x[last];
        c.y[k] = c.y[last];
        c.z[k] = c.z[last];
        c.index[k] = c.index[last];
        return last;
    }
    return found;
}

// The candidate with the greatest product with dir other than `except`, or -1.
int BestOtherCandidate(const PointSearch& s, int32_t found, const Vector3& dir, int except) {
    Best best;
    for (int32_t k = 0; k < found; ++k) {
        const int32_t i = s.candidates[k];
        if (i == except) continue;
        const double d = Dot(s.points[i], dir);
        if (best.Beaten(d, i)) {
            best.index = i;
            best.dot = d;
        }
    }
    return best.index;
}
}  // namespace

double point_search::NodeBoundOf(const PointSearch& s, int32_t node, const Vector3& dir) {
    return NodeBound(s.nodes[node], MakeQuery(s, dir));
}

void point_search::ChildBoundsOf(const PointSearch& s, int32_t node, const Vector3& dir, double* bounds) {
    ChildBounds kids;
    BoundChildren(s, s.nodes[node], MakeQuery(s, dir), kids);
    for (int32_t c = 0; c < s.nodes[node].begin; ++c) bounds[c] = kids.bound[c];
}

// Room for needed candidates, keeping the indices gathered so far.
bool point_search::GrowCandidates(PointSearch& s, int32_t needed) {
    if (needed <= s.candidateCapacity) return true;
    int32_t capacity = s.candidateCapacity == 0 ? 64 : s.candidateCapacity;
    while (capacity < needed) capacity *= 2;
    int32_t* index = static_cast<int32_t*>(std::malloc(static_cast<size_t>(capacity) * sizeof(int32_t)));
    if (index == nullptr) return false;
    if (s.candidateCapacity > 0)
        std::memcpy(index, s.candidates, static_cast<size_t>(s.candidateCapacity) * sizeof(int32_t));
    std::free(s.candidates);
    s.candidates = index;
    s.candidateXYZ.Reset(4, capacity);
    s.candidateCapacity = capacity;
    return true;
}

namespace {
// Directions the tree answers exactly. The zero direction ties every point,
// so the lowest allowed index wins, which may be a point the prune dropped:
// it and directions whose products could overflow take the plain scans.
// (Orthogonal of a zero direction also writes a console line every round.)
bool Searchable(const Vector3& dir) {
    const bool zero = dir.x == 0.0 && dir.y == 0.0 && dir.z == 0.0;
    return !zero && IsFinite(dir) && MaxAbs(dir) <= kMaxMagnitude;
}
}  // namespace

int SearchFarthestAllowed(PointSearch& s, const Vector3& dir, const int32_t* allow, int hint) {
    if (point_search::KeeperRejected(s, allow)) point_search::RestoreReserve(s);
    if (!Searchable(dir) || s.plainOnly) return FarthestAllowedPoint(s.points, s.count, dir, allow);
    return FarthestAllowedFrom(s, dir, allow, hint);
}

namespace {
// The anchors come from the points confirmed last: near where the growth
// works, and a bounded scan (and room) however large the hull grows.
constexpr int32_t kAnchorWindow = 256;

// Flags m confirmed and remembers it as a possible anchor (when there is room).
void Confirm(PointSearch& s, int32_t* allow, int m) {
    allow[m] = ALLOW_CONFIRMED;
    if (s.confirmed == nullptr) {
        s.confirmed = static_cast<int32_t*>(std::malloc(static_cast<size_t>(kAnchorWindow) * sizeof(int32_t)));
        if (s.confirmed == nullptr) return;
        s.confirmedXYZ.Reset(3, kAnchorWindow);
        s.confirmedCapacity = kAnchorWindow;
        s.confirmedCount = 0;
    }
    // A ring: once full, each new point takes the place of the oldest.
    const int32_t k = s.confirmedNext;
    s.confirmedNext = (k + 1) % s.confirmedCapacity;
    if (s.confirmedCount < s.confirmedCapacity) ++s.confirmedCount;
    s.confirmed[k] = m;
    const Columns& xyz = s.confirmedXYZ;
    xyz.Column(0)[k] = s.points[m].x;
    xyz.Column(1)[k] = s.points[m].y;
    xyz.Column(2)[k] = s.points[m].z;
}

// The position in the confirmed list of the greatest product with dir (the
// first on ties), or -1 for an empty list. The list is short and side by side.
int32_t HighestListed(const PointSearch& s, const Vector3& dir) {
    const double* xs = s.confirmedXYZ.Column(0);
    const double* ys = s.confirmedXYZ.Column(1);
    const double* zs = s.confirmedXYZ.Column(2);
    const int32_t count = s.confirmedCount;
    int32_t best = -1;
    double bestDot = 0.0;
    int32_t k = 0;
#if HULLSMITH_SSE2
    // Four lanes keep their first greatest product and its position (exact as
    // a double); the lanes then give the greatest, the first on ties.
    if (count >= 4) {
        const __m128d dx = _mm_set1_pd(dir.x), dy = _mm_set1_pd(dir.y), dz = _mm_set1_pd(dir.z);
        const __m128d four = _mm_set1_pd(4.0);
        __m128d atA = _mm_set_pd(1.0, 0.0), atB = _mm_set_pd(3.0, 2.0);
        __m128d bestA = _mm_set1_pd(-HUGE_VAL), bestB = bestA;
        __m128d whereA = atA, whereB = atB;
        for (; k + 4 <= count; k += 4) {
            const __m128d dA = LaneDots(xs, ys, zs, k, dx, dy, dz);
            const __m128d dB = LaneDots(xs, ys, zs, k + 2, dx, dy, dz);
            const __m128d takeA = _mm_cmpgt_pd(dA, bestA), takeB = _mm_cmpgt_pd(dB, bestB);
            bestA = Choose(takeA, dA, bestA);
            whereA = Choose(takeA, atA, whereA);
            bestB = Choose(takeB, dB, bestB);
            whereB = Choose(takeB, atB, whereB);
            atA = _mm_add_pd(atA, four);
            atB = _mm_add_pd(atB, four);
        }
        double laneDot[4], laneAt[4];
        StoreLanes(laneDot, bestA, bestB);
        StoreLanes(laneAt, whereA, whereB);
        for (int lane = 0; lane < 4; ++lane) {
            const int32_t at = static_cast<int32_t>(laneAt[lane]);
            if (best < 0 || laneDot[lane] > bestDot || (laneDot[lane] == bestDot && at < best)) {
                best = at;
                bestDot = laneDot[lane];
            }
        }
    }
#endif
    for (; k < count; ++k) {
        const double d = xs[k] * dir.x + ys[k] * dir.y + zs[k] * dir.z;
        if (best < 0 || d > bestDot) {
            best = k;
            bestDot = d;
        }
    }
    return best;
}

// How many candidates the recent searches tried in turn, as a running
// average in 1/64: above kManyRoundsTrend most searches reject some.
constexpr int32_t kManyRoundsTrend = 64 + 32;
void NoteRounds(PointSearch& s, int rounds) {
    const int32_t capped = rounds < 8 ? rounds : 8;
    s.roundsTrend += (capped * 64 - s.roundsTrend) / 8;
}

// Of anchor (when confirmed) and the points this search confirmed, the one
// with the greatest product with dir, or -1. A confirmed point stays allowed
// for the whole call: only unconfirmed answers are ever rejected. Any
// confirmed point is a sound anchor; the highest makes the smallest sets.
int HighestConfirmed(const PointSearch& s, const Vector3& dir, const int32_t* allow, int anchor) {
    int best = anchor >= 0 && allow[anchor] == ALLOW_CONFIRMED ? anchor : -1;
    const int32_t listed = HighestListed(s, dir);
    // The list holds points this search confirmed; under other flags, check.
    if (listed >= 0 && allow[s.confirmed[listed]] == ALLOW_CONFIRMED) {
        const int i = s.confirmed[listed];
        if (best < 0 || Dot(s.points[best], dir) < Dot(s.points[i], dir)) best = i;
    }
    return best;
}
}  // namespace

namespace {
// One StableFarthestPoint call over the search, step by step: the choice
// of anchor, the cone of probes, the candidate sets, and the rounds, each
// the farthest allowed point along dir tested against the probes and
// confirmed or rejected.
//
// Two ways to find, for a round with candidate m, every allowed point that
// could beat m in some probe: gathering them from the tree around m, or
// gathering once what could beat the anchor, the confirmed point farthest
// along dir (it stays allowed, so every answer beats it too), and scanning
// all of that in every round (a round scans about 1.7 times, for m and the
// probes whose answer was rejected: less than cutting out the part around m
// would cost). The first pays when m is mostly confirmed at once (a lumpy
// cloud), the second when many candidates are rejected in turn (a dense
// smooth surface); recent searches pick.
class ConeTest {
public:
    ConeTest(PointSearch& s, const Vector3& dir, int32_t* allow, int anchor)
        : s_(s), dir_(dir), allow_(allow), anchor_(anchor) {}

    int Run() {
        flat_ = point_search::UseFlat(s_, allow_);
        axisFace_ = !flat_ && AxisSide(dir_) >= 0;
        ChooseAnchor();
        if (mayGatherOnce_ && denseTrend_) {
            MakeCone();
            GatherOnce();
        }
        hint_ = anchor_;
        for (int rounds = 0;; ++rounds) {
            const int m = FirstAnswer();
            if (m < 0 || allow_[m] == ALLOW_CONFIRMED) {
                NoteRounds(s_, rounds);
                return m;
            }
            HULLSMITH_COUNT(kConeRounds, 1);
            // The cone and the probes' answers only from the first round on:
            // most calls end at a confirmed first answer.
            if (!coneMade_) MakeCone();
            // A second round: switch to the anchor's set (its gathering was not tried yet).
            if (mayGatherOnce_ && !triedAnchorSet_ && rounds > 0) GatherOnce();
            stage_ = StageFor(m);
            if (Probe(m)) {
                Confirm(s_, allow_, m);
                NoteRounds(s_, rounds + 1);
                return m;
            }
            allow_[m] = ALLOW_REJECTED;
            HULLSMITH_COUNT(kRejections, 1);
            // The rest of the test depends on the flags alone: with the points
            // set aside back in the tree, it starts afresh.
            if (point_search::KeeperRejected(s_, allow_)) {
                point_search::RestoreReserve(s_);
                NoteRounds(s_, rounds + 1);
                return SearchStableFarthest(s_, dir_, allow_, anchor_);
            }
            Reject(m);
        }
    }

private:
    // The highest point of the ring of recent confirmed ones makes the
    // smallest anchor set, worth its scan where that set is gathered; the
    // search along dir starts as well from the caller's anchor (a vertex of
    // the triangle evaluated).
    void ChooseAnchor() {
        denseTrend_ = s_.roundsTrend >= kManyRoundsTrend;
        anchor_ = denseTrend_ ? HighestConfirmed(s_, dir_, allow_, anchor_)
                              : (anchor_ >= 0 && allow_[anchor_] == ALLOW_CONFIRMED ? anchor_ : -1);
        ringScanned_ = denseTrend_;
        candidatesFit_ = s_.magnitude >= kCandidateMinMagnitude && s_.magnitude <= kCandidateMaxMagnitude &&
                         MaxAbs(dir_) <= kCandidateMaxMagnitude;
        mayGatherOnce_ = candidatesFit_ && anchor_ >= 0;
    }

    // The probes depend on dir only (which is not zero: Orthogonal is silent).
    // |probe - dir| = 0.025 |s u + c v| with s^2 + c^2 = 1 (to the last bits), and
    // |s u + c v|^2 = s^2 |u|^2 + c^2 |v|^2 + 2 s c Dot(u, v) <= max(|u|^2, |v|^2) + |Dot(u, v)|
    // (v is u x dir, so Dot(u, v) is only rounding); widened for the rounding of
    // these terms and of the probe itself.
    void MakeCone() {
        coneMade_ = true;
        for (int w = 0; w < kProbeWords; ++w) answerSet_[w] = probeMade_[w] = 0;
        u_ = Orthogonal(dir_);
        v_ = Cross(u_, dir_);
        const double uu = Dot(u_, u_), vv = Dot(v_, v_);
        const double spread = (uu > vv ? uu : vv) + std::fabs(Dot(u_, v_)) + 1e-12 * (uu + vv);
        const double tilt =
            0.0250001 * std::sqrt(spread) + 1e-15 * (std::fabs(dir_.x) + std::fabs(dir_.y) + std::fabs(dir_.z) + 1.0);
        cone_ = MakeConeReach(s_, dir_, tilt);
    }

    // From the flat set's products with dir (made first when not yet there) or from the tree.
    int32_t Gather(const int* anchors, int anchorCount, const SearchTrail* from) {
        HULLSMITH_COUNT(kGatherings, 1);
        if (!flat_) return GatherCandidates(s_, dir_, allow_, anchors, anchorCount, cone_, from);
        if (!flatDots_) {
            point_search::FlatFarthest(s_, dir_, point_search::FlatDots::kConeDirection);
            flatDots_ = true;
        }
        return point_search::FlatGather(s_, dir_, anchors, anchorCount, cone_);
    }

    // The set of what could beat the anchor, which holds the answer along
    // dir too (dir is in the cone): gathered, it replaces the tree search.
    // Any allowed point serves as the anchor until it is itself the round's
    // candidate; the set is then gathered anew. One of small rank along dir
    // makes a set of a few dozen on a dense surface, where the confirmed
    // points lie far below the candidates (a set of hundreds).
    // A large set is cut down around a deep point: the kDeepRank-th highest
    // along dir. It stays allowed until that many candidates have been
    // rejected before it (only the round's candidate is ever rejected, and
    // candidates come highest first), and until then it bounds the answers as
    // the anchor does. Once it is rejected the set is gathered anew. A set
    // too large to hold is gathered again with a deep point of what was held
    // as a second anchor.
    static constexpr int kAnchorRank = 12;
    static constexpr int kMostStageAnchors = 3;  // a round's candidate and two probe answers
    void GatherOnce() {
        triedAnchorSet_ = true;
        if (axisFace_) {
            anchorSet_ = false;
            found_ = 0;
            return;
        }
        // First around the allowed point of rank kAnchorRank along dir (an
        // axis face, where ranks tie, has returned above).
        int ranked = -1;
        if (!flat_) {
            ranked = RankedAlong(s_, dir_, allow_, kAnchorRank, trail_);
            if (ranked >= 0) {
                HULLSMITH_COUNT(kGatherings, 1);
                found_ = GatherCandidates(s_, dir_, allow_, &ranked, 1, cone_, trail_.complete ? &trail_ : nullptr);
                if (found_ >= 0) {
                    deep_ = ranked;
                    anchorSet_ = true;
                    return;
                }
            }
        }
        if (!ringScanned_) {
            anchor_ = HighestConfirmed(s_, dir_, allow_, anchor_);
            ringScanned_ = true;
        }
        // A lower anchor than the one whose set did not fit makes, as a rule,
        // a larger set (and so does a deep point of it): not worth a walk.
        if (ranked >= 0 && !(Dot(s_.points[anchor_], dir_) > Dot(s_.points[ranked], dir_)))
            found_ = -1;
        else
            found_ = Gather(&anchor_, 1, nullptr);
        if (found_ < 0 && ranked >= 0) {
            // (Given up above, or the anchor's own set did not fit either.)
        } else if (found_ < 0) {
            const int anchors[2] = {anchor_, DeepCandidate(s_, s_.candidateOverflow, dir_)};
            found_ = anchors[1] >= 0 ? Gather(anchors, 2, nullptr) : -1;
            deep_ = found_ >= 0 ? anchors[1] : -1;
        } else {
            deep_ = DeepCandidate(s_, found_, dir_);
            if (deep_ >= 0) found_ = PartitionAround(s_, found_, dir_, deep_, cone_);
        }
        anchorSet_ = found_ >= 0;
        if (!anchorSet_) {
            found_ = 0;
            // What could beat the anchor did not fit even around a deep point:
            // a face flat to within the cone, whose points all come near the
            // top in some probe. The rounds' sets would be as large; the tree
            // answers the probes.
            failedAnchorCount_ = kMostStageAnchors;
        }
    }

    // The round's candidate: the farthest allowed point along dir.
    int FirstAnswer() {
        if (anchorSet_) return ScanCandidates(s_, found_, dir_);
        if (flat_) {
            const int m = flatDots_ ? point_search::FlatFarthestOfDots(s_, dir_)
                                    : point_search::FlatFarthest(s_, dir_, point_search::FlatDots::kConeDirection);
            flatDots_ = true;
            return m;
        }
        if (treeRounds_ < kListFrom) {
            ++treeRounds_;
            return FarthestAllowedFrom(s_, dir_, allow_, hint_, candidatesFit_ ? &trail_ : nullptr);
        }
        return FromList();
    }

    // After kListFrom rounds searched in the tree, the rounds' candidates
    // come from a list of the highest allowed points along dir, made anew
    // twice as long once all of it is rejected: only the round's candidate
    // is ever rejected, and the candidates come highest first, so the first
    // allowed point of the list is the search's answer. (Along an axis the
    // list comes from the tie tables, which pass over the tied points of
    // higher index.)
    static constexpr int kListFrom = 3;
    static constexpr int32_t kListFirst = 64;
    int FromList() {
        for (;;) {
            while (listAt_ < list_.count && allow_[list_.items[listAt_].index] == 0) ++listAt_;
            if (listAt_ < list_.count) return list_.items[listAt_].index;
            // A list shorter than asked held every allowed point.
            if (listWant_ > 0 && list_.count < listWant_) return -1;
            // (Never beyond one more than the tree holds, which lists them all.)
            listWant_ = listWant_ == 0 ? kListFirst : (listWant_ <= s_.active / 2 ? 2 * listWant_ : s_.active + 1);
            TopAlong(s_, dir_, allow_, listWant_, list_, trail_);
            listAt_ = 0;
        }
    }

    // How many candidates the probes of the round with candidate m scan, or
    // -1 for the tree (or the flat set). Every allowed point bounds the
    // answers of this round, not only m: the probe answers kept from earlier
    // rounds, the two highest along dir, shrink the set on a flat patch. (The
    // confirmed anchor, as a rule far below m, would cost its tests on every
    // node and point for the few it leaves out.)
    int32_t StageFor(int m) {
        if (anchorSet_) return found_;
        if (!candidatesFit_ || axisFace_) return -1;
        int anchors[kMostStageAnchors] = {m, -1, -1};
        int anchorCount = 1;
        int kept[2] = {-1, -1};
        double keptDot[2] = {0.0, 0.0};
        for (int w = 0; w < kProbeWords; ++w) {
            for (uint64_t bits = answerSet_[w]; bits != 0; bits &= bits - 1) {
                const int a = answer_[64 * w + static_cast<int>(LowestBit(bits))];
                if (a < 0 || a == m || a == anchor_ || a == kept[0] || a == kept[1]) continue;
                const double d = Dot(s_.points[a], dir_);
                if (kept[0] < 0 || d > keptDot[0]) {
                    kept[1] = kept[0];
                    keptDot[1] = keptDot[0];
                    kept[0] = a;
                    keptDot[0] = d;
                } else if (kept[1] < 0 || d > keptDot[1]) {
                    kept[1] = a;
                    keptDot[1] = d;
                }
            }
        }
        for (const int a : kept) {
            if (a >= 0) anchors[anchorCount++] = a;
        }
        // A set too large for some anchors is tried again only with more of them.
        if (anchorCount <= failedAnchorCount_) return -1;
        const int32_t stage = Gather(anchors, anchorCount, trail_.complete ? &trail_ : nullptr);
        if (stage < 0) failedAnchorCount_ = anchorCount;
        return stage;
    }

    static uint64_t Bit(int j) { return uint64_t{1} << (j & 63); }

    const Vector3& ProbeDirection(int j) {
        if ((probeMade_[j >> 6] & Bit(j)) == 0) {
            probe_[j] = ConeProbe(dir_, u_, v_, j);
            probeMade_[j >> 6] |= Bit(j);
        }
        return probe_[j];
    }

    // The kept answer of probe j, or -1 (none yet, or its point was rejected).
    int KeptAnswer(int j) const { return (answerSet_[j >> 6] & Bit(j)) != 0 ? answer_[j] : -1; }

    // The answer of probe j (kept while its point stays allowed).
    int AnswerOf(int j, int m) {
        if (KeptAnswer(j) < 0) {
            const Vector3& probe = ProbeDirection(j);
            answer_[j] = stage_ >= 0 ? ScanCandidates(s_, stage_, probe)
                         : flat_     ? point_search::FlatFarthest(s_, probe, point_search::FlatDots::kProbe)
                                     : FarthestAllowedFrom(s_, probe, allow_, m);
            answerSet_[j >> 6] |= Bit(j);
        }
        return answer_[j];
    }

    // Within a sweep only whether a probe answers m matters: a point that
    // beats m there (in the scans' own rounding and order) settles it
    // without a scan. The main probes around the sweep are such points.
    bool AnswersM(int j, int m, int w1, int w2) {
        if (KeptAnswer(j) >= 0) return answer_[j] == m;
        const Vector3& probe = ProbeDirection(j);
        const double dm = Dot(s_.points[m], probe);
        for (const int w : {w1, w2}) {
            if (w < 0 || w == m) continue;
            const double dw = Dot(s_.points[w], probe);
            if (dw > dm || (dw == dm && w < m)) return false;
        }
        return AnswerOf(j, m) == m;
    }

    // Whether m is confirmed: as soon as two successive probes, main or
    // sweep, both answer m.
    bool Probe(int m) {
        constexpr int kNotM = -2;  // a sweep probe known not to answer m
        int prev = -1;
        for (int x = 0; x < kConeProbeCount; x += kConeSweepSteps) {
            const int a = AnswerOf(x, m);
            if (prev == m && a == m) return true;
            if (prev != -1 && prev != a) {
                const int before = prev;
                for (int y = x - kConeSweepSteps + 1; y <= x; ++y) {
                    const bool isM = y == x ? a == m : AnswersM(y, m, before, a);
                    if (prev == m && isM) return true;
                    prev = isM ? m : kNotM;
                }
            }
            prev = a;
        }
        return false;
    }

    // After m's rejection: removing m changes exactly the answers that were m.
    void Reject(int m) {
        if (flat_) point_search::FlatReject(s_, m);
        for (int w = 0; w < kProbeWords; ++w) {
            for (uint64_t bits = answerSet_[w]; bits != 0; bits &= bits - 1) {
                const int j = 64 * w + static_cast<int>(LowestBit(bits));
                if (answer_[j] == m) answer_[j] = -1;
            }
        }
        if (anchorSet_ && m == deep_) {
            GatherOnce();
        } else if (anchorSet_) {
            found_ = DropCandidate(s_, found_, m);
        } else {
            // The best other candidate along dir is a close start for the next round's search.
            hint_ = stage_ > 0 ? BestOtherCandidate(s_, stage_, dir_, m) : -1;
        }
    }

    PointSearch& s_;
    const Vector3 dir_;
    int32_t* const allow_;
    int anchor_;
    bool flat_ = false;
    // Along a coordinate axis (the normal of a box's flat face) the face's
    // points tie: every one of them could beat any anchor in some probe,
    // so no candidate set is gathered; the tie tables answer the rounds
    // and the probes' answers are kept.
    bool axisFace_ = false;
    bool coneMade_ = false;  // the probes' directions and answers are set up
    bool flatDots_ = false;  // the flat set holds the products with dir
    bool denseTrend_ = false;
    bool ringScanned_ = false;
    bool candidatesFit_ = false;
    bool mayGatherOnce_ = false;
    Vector3 u_ = {0.0, 0.0, 0.0}, v_ = {0.0, 0.0, 0.0};
    ConeReach cone_ = {0.0, 0.0};
    // Answers of the probes at 0, 5, ..., 360 degrees, kept while their
    // point stays allowed (-1 once it is rejected), and the probes'
    // directions; a bit per probe says which are set, so that nothing is
    // cleared per call.
    static constexpr int kProbeWords = (kConeProbeCount + 63) / 64;
    int answer_[kConeProbeCount];
    Vector3 probe_[kConeProbeCount];
    uint64_t answerSet_[kProbeWords];
    uint64_t probeMade_[kProbeWords];
    int32_t found_ = 0;
    bool anchorSet_ = false;  // the set holds every allowed point that could beat the anchor
    bool triedAnchorSet_ = false;
    int deep_ = -1;
    int hint_ = -1;
    SearchTrail trail_;          // of this round's search along dir
    int failedAnchorCount_ = 0;  // anchors of the last gathering that found too many
    int32_t stage_ = -1;         // the round's probes scan that many candidates, or the tree when -1
    int treeRounds_ = 0;         // rounds whose candidate a tree search found
    // The highest allowed points along dir, best first; the first of them
    // that may still be allowed; how many the last list was asked for.
    PodArray<RankedPoint> list_;
    int32_t listAt_ = 0;
    int32_t listWant_ = 0;
};
}  // namespace

int SearchStableFarthest(PointSearch& s, const Vector3& dir, int32_t* allow, int anchor) {
    // A keeper rejected since the last call (by the plain scans) lets the points set aside back in.
    if (point_search::KeeperRejected(s, allow)) point_search::RestoreReserve(s);
    if (!Searchable(dir) || s.plainOnly) {
        // The plain test may reject points the flat set does not know of.
        s.flatCurrent = false;
        return StableFarthestPoint(s.points, s.count, dir, allow);
    }
    return ConeTest(s, dir, allow, anchor).Run();
}

}  // namespace hullsmith

#include "hull/core/PointSearch.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hull/core/ConeProbe.h"
#include "hull/core/FarthestPoint.h"
#include "hull/core/HullTriangle.h"
#include "hull/core/PodArray.h"

namespace hullsmith {

namespace {
constexpr int kLeafSize = 16;
constexpr int kRadixBits = 10;
constexpr int kMinPoints = 64;          // below this the plain scans are as quick
constexpr double kMaxMagnitude = 1e150;  // products with a direction of the same size stay finite
constexpr int kMaxCandidates = 8192;    // beyond this the tree answers the probes
constexpr int kMinCandidateLimit = 256;  // what a small cloud may still gather
// Candidate sets reason about distances: keep the squares far from under- and overflow.
constexpr double kCandidateMinMagnitude = 1e-100;
constexpr double kCandidateMaxMagnitude = 1e100;
// A point this far (times the largest coordinate) inside the hull of the hull
// vertices loses every direction to one of them, whatever the rounding.
constexpr double kPruneMargin = 4e-12;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A plain comparison (the values are finite): std::fmax is a call.
double Larger(double a, double b) { return b > a ? b : a; }

double MaxAbs(const Vector3& v) {
    const double a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    const double ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// 10 bits per axis interleaved: x in bit 0, y in bit 1, z in bit 2, ...
uint32_t Spread(uint32_t v) {
    v &= 0x3FF;
    v = (v | (v << 16)) & 0x030000FF;
    v = (v | (v << 8)) & 0x0300F00F;
    v = (v | (v << 4)) & 0x030C30C3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}

uint32_t Quantise(double value, double lo, double scale) {
    const double q = (value - lo) * scale;
    if (!(q > 0.0)) return 0;
    if (q >= 1023.0) return 1023;
    return static_cast<uint32_t>(q);
}

// A direction with what the node bounds need of it.
struct Query {
    Vector3 dir;
    double size;    // |dir.x| + |dir.y| + |dir.z|
    double length;  // at least |dir|
    double margin;  // above the rounding of any dot product with dir
};

Query MakeQuery(const PointSearch& s, const Vector3& dir) {
    Query q;
    q.dir = dir;
    q.size = std::fabs(dir.x) + std::fabs(dir.y) + std::fabs(dir.z);
    q.length = std::sqrt(Dot(dir, dir)) * (1.0 + 1e-12);
    q.margin = 1e-13 * s.magnitude * q.size;
    return q;
}

// Upper bound of the computed Dot(p, dir) over the node's points. With
// d = p - centre and any lambda, Dot(d, dir) = Dot(d, dir - lambda axis) +
// lambda Dot(d, axis), so Dot(d, dir) <= radius |dir - lambda axis| +
// |lambda| thickness; lambda = Dot(dir, axis) makes the first term small for
// a direction near the axis. The ball bound radius |dir| holds as well.
double BallBound(const PointSearchNode& node, const Query& q) {
    return Dot(node.centre, q.dir) + node.radius * q.length + q.margin;
}

double NodeBound(const PointSearchNode& node, const Query& q) {
    const Vector3& a = node.axis;
    const double lambda = Dot(q.dir, a);
    const Vector3 w = q.dir - a * lambda;
    const double across = std::sqrt(Dot(w, w)) + 1e-15 * (q.size + std::fabs(lambda) * 2.0);
    const double disc = node.radius * across + std::fabs(lambda) * node.thickness;
    const double ball = node.radius * q.length;
    return Dot(node.centre, q.dir) + (disc < ball ? disc : ball) + q.margin;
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

void SearchTree(const PointSearch& s, const Vector3& dir, const int32_t* allow, Best& best) {
    if (s.root < 0) return;
    const Query q = MakeQuery(s, dir);
    StackEntry stack[256];
    int top = 0;
    stack[top++] = {s.root, NodeBound(s.nodes[s.root], q)};
    while (top > 0) {
        const StackEntry e = stack[--top];
        const PointSearchNode& node = s.nodes[e.node];
        if (!best.MayBeBeaten(e.bound, node.minIndex)) continue;
        if (node.child < 0) {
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
        // The children go on the stack the most promising last, to be searched first.
        const int first = top;
        for (int32_t c = 0; c < node.begin; ++c) {
            const PointSearchNode& child = s.nodes[node.child + c];
            // The ball bound is cheap; the disc bound only for what it lets through.
            if (!best.MayBeBeaten(BallBound(child, q), child.minIndex)) continue;
            const StackEntry kid = {node.child + c, NodeBound(child, q)};
            if (!best.MayBeBeaten(kid.bound, child.minIndex)) continue;
            int at = top++;
            while (at > first && stack[at - 1].bound > kid.bound) {
                stack[at] = stack[at - 1];
                --at;
            }
            stack[at] = kid;
        }
    }
}

int FarthestAllowedFrom(const PointSearch& s, const Vector3& dir, const int32_t* allow, int hint) {
    Best best;
    if (hint >= 0 && allow[hint] != 0) {
        best.index = hint;
        best.dot = Dot(s.points[hint], dir);
    }
    SearchTree(s, dir, allow, best);
    return best.index;
}

// Room for needed candidates, keeping the indices gathered so far.
bool GrowCandidates(PointSearch& s, int32_t needed) {
    if (needed <= s.candidateCapacity) return true;
    int32_t capacity = s.candidateCapacity == 0 ? 64 : s.candidateCapacity;
    while (capacity < needed) capacity *= 2;
    int32_t* index = static_cast<int32_t*>(std::malloc(static_cast<size_t>(capacity) * sizeof(int32_t)));
    double* xyz = static_cast<double*>(std::malloc(static_cast<size_t>(capacity) * 4 * sizeof(double)));
    if (index == nullptr || xyz == nullptr) {
        std::free(index);
        std::free(xyz);
        return false;
    }
    if (s.candidateCapacity > 0) std::memcpy(index, s.candidates, static_cast<size_t>(s.candidateCapacity) * sizeof(int32_t));
    std::free(s.candidates);
    std::free(s.candidateXYZ);
    s.candidates = index;
    s.candidateXYZ = xyz;
    s.candidateCapacity = capacity;
    return true;
}

double Distance(const Vector3& a, const Vector3& b) {
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// At least the distance from r to any point of the node.
double FarthestDistance(const PointSearchNode& node, const Vector3& r) {
    return Distance(node.centre, r) * (1.0 + 1e-12) + node.radius;
}

// The allowed points that could answer some probe of the cone around dir,
// given that the anchor r stays allowed: for a probe q with |q - dir| <= tilt,
// Dot(p, q) - Dot(r, q) <= Dot(p - r, dir) + |p - r| tilt, so a point with
// Dot(p, dir) + |p - r| tilt below Dot(r, dir) (less a generous allowance for
// the rounding of all these dot products) loses every probe to r. Returns the
// number of candidates, or -1 when there are too many to pay.
int32_t GatherCandidates(PointSearch& s, const Vector3& dir, const int32_t* allow, int anchor, double tilt) {
    const Vector3& r = s.points[anchor];
    const double dirSize = std::fabs(dir.x) + std::fabs(dir.y) + std::fabs(dir.z);
    const double slack = 1e-13 * s.magnitude * (dirSize + tilt + 1.0);
    const double threshold = Dot(r, dir) - slack;
    const double reach = tilt * (1.0 + 1e-12);

    const Query q = MakeQuery(s, dir);
    // Bounded by the searched points too, so that the set never takes more room than they.
    const int32_t share = s.active / 8;
    const int32_t limit = share > kMinCandidateLimit ? (share < kMaxCandidates ? share : kMaxCandidates) : kMinCandidateLimit;
    int32_t found = 0;
    int32_t stack[256];
    int top = 0;
    if (s.root >= 0) stack[top++] = s.root;
    while (top > 0) {
        const PointSearchNode& node = s.nodes[stack[--top]];
        if (NodeBound(node, q) + FarthestDistance(node, r) * reach < threshold) continue;
        if (node.child >= 0) {
            for (int32_t c = 0; c < node.begin; ++c) stack[top++] = node.child + c;
            continue;
        }
        for (int32_t at = node.begin; at < node.end; ++at) {
            const int32_t i = s.order[at];
            if (allow[i] == 0) continue;
            const Vector3& p = s.points[i];
            if (Dot(p, dir) + Distance(p, r) * reach < threshold) continue;
            if (found == limit) return -1;
            if (!GrowCandidates(s, found + 1)) return -1;
            s.candidates[found++] = i;
        }
    }
    // Coordinates side by side for the scans, with the index for ties.
    double* xs = s.candidateXYZ;
    double* ys = xs + s.candidateCapacity;
    double* zs = ys + s.candidateCapacity;
    double* is = zs + s.candidateCapacity;
    for (int32_t k = 0; k < found; ++k) {
        const Vector3& p = s.points[s.candidates[k]];
        xs[k] = p.x;
        ys[k] = p.y;
        zs[k] = p.z;
        is[k] = static_cast<double>(s.candidates[k]);
    }
    return found;
}

// FarthestAllowedPoint over the candidate set. The answer is the greatest
// dot product, then the lowest index: a total order, so the scan order and
// the split into SIMD lanes do not matter. Each product is rounded exactly as
// the plain scan rounds it, (x * dx + y * dy) + z * dz, with no fused steps.
int ScanCandidates(const PointSearch& s, int32_t found, const Vector3& dir) {
    const double* xs = s.candidateXYZ;
    const double* ys = xs + s.candidateCapacity;
    const double* zs = ys + s.candidateCapacity;
    const double* is = zs + s.candidateCapacity;  // the indices as doubles (exact below 2^53)
    Best best;
    int32_t k = 0;
#if defined(__SSE2__)
    if (found >= 4) {
        const __m128d dx = _mm_set1_pd(dir.x), dy = _mm_set1_pd(dir.y), dz = _mm_set1_pd(dir.z);
        // Lanes start below every finite product, with an index above every index.
        __m128d bestA = _mm_set1_pd(-HUGE_VAL), indexA = _mm_set1_pd(HUGE_VAL);
        __m128d bestB = bestA, indexB = indexA;
        for (; k + 4 <= found; k += 4) {
            const __m128d dA = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(xs + k), dx), _mm_mul_pd(_mm_loadu_pd(ys + k), dy)),
                                          _mm_mul_pd(_mm_loadu_pd(zs + k), dz));
            const __m128d dB = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(xs + k + 2), dx),
                                                     _mm_mul_pd(_mm_loadu_pd(ys + k + 2), dy)),
                                          _mm_mul_pd(_mm_loadu_pd(zs + k + 2), dz));
            const __m128d iA = _mm_loadu_pd(is + k), iB = _mm_loadu_pd(is + k + 2);
            const __m128d takeA = _mm_or_pd(_mm_cmpgt_pd(dA, bestA), _mm_and_pd(_mm_cmpeq_pd(dA, bestA), _mm_cmplt_pd(iA, indexA)));
            const __m128d takeB = _mm_or_pd(_mm_cmpgt_pd(dB, bestB), _mm_and_pd(_mm_cmpeq_pd(dB, bestB), _mm_cmplt_pd(iB, indexB)));
            bestA = _mm_or_pd(_mm_and_pd(takeA, dA), _mm_andnot_pd(takeA, bestA));
            indexA = _mm_or_pd(_mm_and_pd(takeA, iA), _mm_andnot_pd(takeA, indexA));
            bestB = _mm_or_pd(_mm_and_pd(takeB, dB), _mm_andnot_pd(takeB, bestB));
            indexB = _mm_or_pd(_mm_and_pd(takeB, iB), _mm_andnot_pd(takeB, indexB));
        }
        double laneDot[4], laneIndex[4];
        _mm_storeu_pd(laneDot, bestA);
        _mm_storeu_pd(laneDot + 2, bestB);
        _mm_storeu_pd(laneIndex, indexA);
        _mm_storeu_pd(laneIndex + 2, indexB);
        for (int lane = 0; lane < 4; ++lane) {
            if (!(laneIndex[lane] < HUGE_VAL)) continue;  // the lane saw nothing
            const int i = static_cast<int>(laneIndex[lane]);
            if (best.Beaten(laneDot[lane], i)) {
                best.index = i;
                best.dot = laneDot[lane];
            }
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

// Takes a rejected point out of the set (the last candidate fills its
// place: the scans do not depend on the order). Returns the new count.
int32_t DropCandidate(PointSearch& s, int32_t found, int point) {
    double* xs = s.candidateXYZ;
    double* ys = xs + s.candidateCapacity;
    double* zs = ys + s.candidateCapacity;
    double* is = zs + s.candidateCapacity;
    for (int32_t k = 0; k < found; ++k) {
        if (s.candidates[k] != point) continue;
        const int32_t last = found - 1;
        s.candidates[k] = s.candidates[last];
        xs[k] = xs[last];
        ys[k] = ys[last];
        zs[k] = zs[last];
        is[k] = is[last];
        return last;
    }
    return found;
}
}  // namespace

namespace {
constexpr double kWiden = 1.0 + 1e-10;

// Unit vector along v, or (0, 0, 1) for a zero or non-finite one (no console line).
Vector3 UnitOr(const Vector3& v) {
    const double len = std::sqrt(Dot(v, v));
    if (!(len > 0.0) || !std::isfinite(len)) return {0.0, 0.0, 1.0};
    const double inv = 1.0 / len;
    return v * inv;
}

// The direction in which the points spread least: the dominant eigenvector
// of trace(C) I - C for their covariance C, by a few power steps.
Vector3 FlattestDirection(const Vector3* points, const int32_t* order, int32_t begin, int32_t end, const Vector3& c) {
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (int32_t at = begin; at < end; ++at) {
        const Vector3 d = points[order[at]] - c;
        xx += d.x * d.x;
        xy += d.x * d.y;
        xz += d.x * d.z;
        yy += d.y * d.y;
        yz += d.y * d.z;
        zz += d.z * d.z;
    }
    const double trace = xx + yy + zz;
    const double m[3][3] = {{trace - xx, -xy, -xz}, {-xy, trace - yy, -yz}, {-xz, -yz, trace - zz}};
    // Start from the axis of least spread.
    Vector3 v = xx <= yy && xx <= zz ? Vector3{1, 0, 0} : (yy <= zz ? Vector3{0, 1, 0} : Vector3{0, 0, 1});
    // Any axis gives valid bounds, so an axis lost to under- or overflow
    // (UnitOr's fallback) only loosens them.
    for (int k = 0; k < 4; ++k) {
        v = {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
             m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    return UnitOr(v);
}

void FitLeaf(PointSearchNode& node, const Vector3* points, const int32_t* order, double slack) {
    Vector3 lo = points[order[node.begin]], hi = lo;
    node.minIndex = order[node.begin];
    for (int32_t at = node.begin; at < node.end; ++at) {
        const int32_t i = order[at];
        const Vector3& p = points[i];
        GrowBounds(lo, hi, p);
        if (i < node.minIndex) node.minIndex = i;
    }
    node.centre = lo + (hi - lo) * 0.5;
    node.axis = FlattestDirection(points, order, node.begin, node.end, node.centre);
    double radius = 0.0, thickness = 0.0;
    for (int32_t at = node.begin; at < node.end; ++at) {
        const Vector3 d = points[order[at]] - node.centre;
        radius = Larger(radius, std::sqrt(Dot(d, d)));
        thickness = Larger(thickness, std::fabs(Dot(d, node.axis)));
    }
    node.radius = radius * kWiden + slack;
    node.thickness = thickness * kWiden + slack;
}

// A node holding the points of its children: for p in child k with centre
// ck, Dot(p - c, axis) = Dot(ck - c, axis) + Dot(p - ck, axis - mu axis_k) +
// mu Dot(p - ck, axis_k), bounded by the child's radius and thickness.
void FitChildren(PointSearchNode& node, const PointSearchNode* kids, int count, double slack) {
    node.minIndex = kids[0].minIndex;
    Vector3 lo = kids[0].centre, hi = lo;
    Vector3 axis = {0.0, 0.0, 0.0};
    for (int k = 0; k < count; ++k) {
        const PointSearchNode& kid = kids[k];
        if (kid.minIndex < node.minIndex) node.minIndex = kid.minIndex;
        const Vector3& c = kid.centre;
        GrowBounds(lo, hi, c);
        axis = Dot(axis, kid.axis) >= 0.0 ? axis + kid.axis : axis - kid.axis;
    }
    node.centre = lo + (hi - lo) * 0.5;
    node.axis = UnitOr(axis);
    double radius = 0.0, thickness = 0.0;
    for (int k = 0; k < count; ++k) {
        const PointSearchNode& kid = kids[k];
        const Vector3 offset = kid.centre - node.centre;
        radius = Larger(radius, std::sqrt(Dot(offset, offset)) * kWiden + kid.radius);
        const double mu = Dot(node.axis, kid.axis);
        const Vector3 rest = node.axis - kid.axis * mu;
        const double tilt = std::sqrt(Dot(rest, rest)) + 1e-15;
        thickness = Larger(thickness, std::fabs(Dot(offset, node.axis)) * kWiden + kid.radius * tilt * kWiden +
                                          std::fabs(mu) * kid.thickness * kWiden);
    }
    node.radius = radius * kWiden + slack;
    node.thickness = thickness * kWiden + slack;
}

// An octree over the Morton-sorted points: a node is a cube of the Morton
// grid (levels that do not split the points are skipped), small neighbouring
// cells share a leaf, and cells the grid cannot split further are cut by count.
struct OctreeBuilder {
    const Vector3* points;
    const int32_t* order;
    const uint32_t* code;
    PodArray<PointSearchNode>& nodes;
    double slack;

    void MakeLeaf(int32_t at, int32_t b, int32_t e) {
        PointSearchNode& node = nodes.items[at];
        node.begin = b;
        node.end = e;
        node.child = -1;
        FitLeaf(node, points, order, slack);
    }

    // Ends of the runs of equal digit at `shift` in [b, e), or by count at shift < 0.
    int Split(int32_t b, int32_t e, int shift, int32_t* ends) const {
        int runs = 0;
        if (shift < 0) {
            const int32_t step = (e - b + 7) / 8 > kLeafSize ? (e - b + 7) / 8 : kLeafSize;
            for (int32_t at = b + step; at < e; at += step) ends[runs++] = at;
            ends[runs++] = e;
            return runs;
        }
        int32_t at = b;
        while (at < e) {
            const uint32_t key = code[at] >> shift;
            int32_t lo = at + 1, hi = e;  // first position with a greater key
            while (lo < hi) {
                const int32_t mid = lo + (hi - lo) / 2;
                if ((code[mid] >> shift) <= key) {
                    lo = mid + 1;
                } else {
                    hi = mid;
                }
            }
            ends[runs++] = lo;
            at = lo;
        }
        return runs;
    }

    // The children of the node for [b, e) (more than a leaf holds): the
    // runs of the first level that splits the points, neighbouring runs that
    // fit in one leaf together joined. Lowers level to the children's.
    int Children(int32_t b, int32_t e, int& level, int32_t* groups) const {
        // Skip the levels at which all the points share one cell.
        while (level > 0 && (code[b] >> (3 * (level - 1))) == (code[e - 1] >> (3 * (level - 1)))) --level;
        int32_t ends[8];
        const int runs = Split(b, e, level > 0 ? 3 * (level - 1) : -1, ends);
        int count = 0;
        groups[0] = b;
        int32_t start = b;
        for (int r = 0; r < runs; ++r) {
            if (r + 1 == runs || ends[r + 1] - start > kLeafSize) {
                groups[++count] = ends[r];
                start = ends[r];
            }
        }
        if (level > 0) --level;
        return count;
    }

    // How many nodes Fill makes for [b, e), itself included.
    int32_t Count(int32_t b, int32_t e, int level) const {
        if (e - b <= kLeafSize) return 1;
        int32_t groups[9];
        const int count = Children(b, e, level, groups);
        int32_t total = 1;
        for (int k = 0; k < count; ++k) total += Count(groups[k], groups[k + 1], level);
        return total;
    }

    void Fill(int32_t at, int32_t b, int32_t e, int level) {
        if (e - b <= kLeafSize) {
            MakeLeaf(at, b, e);
            return;
        }
        int32_t groups[9];
        const int count = Children(b, e, level, groups);
        const int32_t first = nodes.count;
        for (int k = 0; k < count; ++k) nodes.Push(PointSearchNode());
        for (int k = 0; k < count; ++k) Fill(first + k, groups[k], groups[k + 1], level);
        PointSearchNode& node = nodes.items[at];
        node.child = first;
        node.begin = count;
        node.end = 0;
        FitChildren(node, nodes.items + first, count, slack);
    }
};

// (Re)builds the tree over the points listed in s.order[0 .. s.active).
bool BuildTree(PointSearch& s) {
    const int32_t count = s.active;
    if (count == 0) {
        std::free(s.nodes);
        s.nodes = nullptr;
        s.nodeCount = 0;
        s.root = -1;
        s.built = 0;
        return true;
    }
    const Vector3* points = s.points;
    Vector3 lo = points[s.order[0]], hi = lo;
    for (int32_t k = 0; k < count; ++k) {
        const Vector3& p = points[s.order[k]];
        GrowBounds(lo, hi, p);
    }

    // Morton order by a three-pass radix sort on 30-bit codes.
    const size_t n = static_cast<size_t>(count);
    uint32_t* codes = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t) * 2));
    int32_t* const spareBlock = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    int32_t* spare = spareBlock;
    uint32_t* buckets = static_cast<uint32_t*>(std::malloc((1u << kRadixBits) * sizeof(uint32_t)));
    if (codes == nullptr || spareBlock == nullptr || buckets == nullptr) {
        std::free(codes);
        std::free(spareBlock);
        std::free(buckets);
        return false;
    }
    int32_t* order = s.order;
    const Vector3 extent = hi - lo;
    const double sx = extent.x > 0.0 ? 1024.0 / extent.x : 0.0;
    const double sy = extent.y > 0.0 ? 1024.0 / extent.y : 0.0;
    const double sz = extent.z > 0.0 ? 1024.0 / extent.z : 0.0;
    uint32_t* code = codes;
    uint32_t* codeSpare = codes + n;
    for (size_t k = 0; k < n; ++k) {
        const Vector3& p = points[order[k]];
        code[k] = Spread(Quantise(p.x, lo.x, sx)) | (Spread(Quantise(p.y, lo.y, sy)) << 1) |
                  (Spread(Quantise(p.z, lo.z, sz)) << 2);
    }
    constexpr uint32_t kDigit = (1u << kRadixBits) - 1;
    for (int shift = 0; shift < 30; shift += kRadixBits) {
        std::memset(buckets, 0, (1u << kRadixBits) * sizeof(uint32_t));
        for (size_t k = 0; k < n; ++k) ++buckets[(code[k] >> shift) & kDigit];
        uint32_t sum = 0;
        for (uint32_t b = 0; b < (1u << kRadixBits); ++b) {
            const uint32_t c = buckets[b];
            buckets[b] = sum;
            sum += c;
        }
        for (size_t k = 0; k < n; ++k) {
            const uint32_t to = buckets[(code[k] >> shift) & kDigit]++;
            codeSpare[to] = code[k];
            spare[to] = order[k];
        }
        uint32_t* c = code;
        code = codeSpare;
        codeSpare = c;
        int32_t* o = order;
        order = spare;
        spare = o;
    }
    // After an odd number of passes the sorted indices are in the spare block.
    if (order != s.order) std::memcpy(s.order, order, n * sizeof(int32_t));
    order = s.order;
    std::free(spareBlock);
    std::free(buckets);
    // Keep only the sorted codes while the nodes are made (peak memory).
    if (code != codes) std::memcpy(codes, code, n * sizeof(uint32_t));
    code = codes;
    if (uint32_t* smaller = static_cast<uint32_t*>(std::realloc(codes, n * sizeof(uint32_t)))) code = codes = smaller;

    // Counted first, so that the nodes take exactly their room.
    PodArray<PointSearchNode> tree;
    OctreeBuilder builder{points, order, code, tree, 1e-13 * s.magnitude};
    tree.Reserve(builder.Count(0, count, 10));
    tree.Push(PointSearchNode());
    builder.Fill(0, 0, count, 10);
    std::free(codes);
    const int32_t used = tree.count;
    PointSearchNode* nodes = tree.Detach();
    std::free(s.nodes);
    s.nodes = nodes;
    s.nodeCount = used;
    s.root = 0;
    s.built = count;
    return true;
}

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

bool BuildPointSearch(PointSearch& s, const Vector3* points, int count) {
    s = PointSearch();
    if (count < kMinPoints) return false;
    double magnitude = 0.0;
    for (int i = 0; i < count; ++i) {
        if (!IsFinite(points[i])) return false;
        const double m = MaxAbs(points[i]);
        if (m > magnitude) magnitude = m;
    }
    if (magnitude > kMaxMagnitude) return false;
    s.order = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    if (s.order == nullptr) return false;
    for (int i = 0; i < count; ++i) s.order[i] = i;
    s.points = points;
    s.count = count;
    s.active = count;
    s.magnitude = magnitude;
    if (!BuildTree(s)) {
        ReleasePointSearch(s);
        return false;
    }
    return true;
}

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
    if (s.active < s.built - s.built / 4) BuildTree(s);
}

void ReleasePointSearch(PointSearch& s) {
    std::free(s.order);
    std::free(s.nodes);
    std::free(s.candidates);
    std::free(s.candidateXYZ);
    std::free(s.confirmed);
    s = PointSearch();
}

int SearchFarthestAllowed(const PointSearch& s, const Vector3& dir, const int32_t* allow, int hint) {
    if (!IsFinite(dir) || MaxAbs(dir) > kMaxMagnitude) return FarthestAllowedPoint(s.points, s.count, dir, allow);
    return FarthestAllowedFrom(s, dir, allow, hint);
}

namespace {
// Flags m confirmed and remembers it as a possible anchor (when there is room).
void Confirm(PointSearch& s, int32_t* allow, int m) {
    allow[m] = ALLOW_CONFIRMED;
    if (s.confirmedCount == s.confirmedCapacity) {
        const int32_t capacity = s.confirmedCapacity == 0 ? 64 : s.confirmedCapacity * 2;
        int32_t* grown = static_cast<int32_t*>(std::realloc(s.confirmed, static_cast<size_t>(capacity) * sizeof(int32_t)));
        if (grown == nullptr) return;
        s.confirmed = grown;
        s.confirmedCapacity = capacity;
    }
    s.confirmed[s.confirmedCount++] = m;
}

// Of anchor (when confirmed) and the points this search confirmed, the one
// with the greatest product with dir, or -1. A confirmed point stays allowed
// for the whole call: only unconfirmed answers are ever rejected.
int HighestConfirmed(const PointSearch& s, const Vector3& dir, const int32_t* allow, int anchor) {
    int best = anchor >= 0 && allow[anchor] == ALLOW_CONFIRMED ? anchor : -1;
    double bestDot = best >= 0 ? Dot(s.points[best], dir) : 0.0;
    for (int32_t k = 0; k < s.confirmedCount; ++k) {
        const int32_t i = s.confirmed[k];
        if (allow[i] != ALLOW_CONFIRMED) continue;
        const double d = Dot(s.points[i], dir);
        if (best < 0 || d > bestDot) {
            best = i;
            bestDot = d;
        }
    }
    return best;
}
}  // namespace

int SearchStableFarthest(PointSearch& s, const Vector3& dir, int32_t* allow, int anchor) {
    if (!IsFinite(dir) || MaxAbs(dir) > kMaxMagnitude) return StableFarthestPoint(s.points, s.count, dir, allow);

    // Answers of the probes at 0, 5, ..., 360 degrees, kept while their point stays allowed.
    int answer[kConeProbeCount];
    Vector3 probe[kConeProbeCount];
    bool probeMade[kConeProbeCount];
    for (int j = 0; j < kConeProbeCount; ++j) {
        answer[j] = -1;
        probeMade[j] = false;
    }
    // The candidate sets hold what could beat the anchor in some probe: the
    // confirmed point farthest along dir makes them smallest.
    anchor = HighestConfirmed(s, dir, allow, anchor);
    bool useCandidates = anchor >= 0 && s.magnitude >= kCandidateMinMagnitude &&
                         s.magnitude <= kCandidateMaxMagnitude && MaxAbs(dir) <= kCandidateMaxMagnitude;
    bool gathered = false;
    int32_t found = 0;
    int hint = anchor;

    for (;;) {
        const int m = gathered ? ScanCandidates(s, found, dir) : FarthestAllowedFrom(s, dir, allow, hint);
        if (m < 0) return -1;
        if (allow[m] == ALLOW_CONFIRMED) return m;

        const Vector3 u = Orthogonal(dir);
        const Vector3 v = Cross(u, dir);
        if (useCandidates && !gathered) {
            // |probe - dir| = 0.025 |s u + c v| with s^2 + c^2 = 1 (to the last bits), and
            // |s u + c v|^2 = s^2 |u|^2 + c^2 |v|^2 + 2 s c Dot(u, v) <= max(|u|^2, |v|^2) + |Dot(u, v)|
            // (v is u x dir, so Dot(u, v) is only rounding); widened for the rounding of
            // these terms and of the probe itself.
            const double uu = Dot(u, u), vv = Dot(v, v);
            const double spread = (uu > vv ? uu : vv) + std::fabs(Dot(u, v)) + 1e-12 * (uu + vv);
            const double tilt = 0.0250001 * std::sqrt(spread) +
                                1e-15 * (std::fabs(dir.x) + std::fabs(dir.y) + std::fabs(dir.z) + 1.0);
            found = GatherCandidates(s, dir, allow, anchor, tilt);
            gathered = found >= 0;
            useCandidates = gathered;
        }
        auto answerOf = [&](int j) {
            if (answer[j] < 0) {
                if (!probeMade[j]) {
                    probe[j] = ConeProbe(dir, u, v, j);
                    probeMade[j] = true;
                }
                answer[j] = gathered ? ScanCandidates(s, found, probe[j]) : FarthestAllowedFrom(s, probe[j], allow, m);
            }
            return answer[j];
        };

        // Confirmed as soon as two successive probes, main or sweep, both answer m.
        int prev = -1;
        for (int x = 0; x < kConeProbeCount; x += kConeSweepSteps) {
            const int a = answerOf(x);
            if (prev == m && a == m) {
                Confirm(s, allow, m);
                return m;
            }
            if (prev != -1 && prev != a) {
                for (int y = x - kConeSweepSteps + 1; y <= x; ++y) {
                    const int b = answerOf(y);
                    if (prev == m && b == m) {
                        Confirm(s, allow, m);
                        return m;
                    }
                    prev = b;
                }
            }
            prev = a;
        }
        allow[m] = ALLOW_REJECTED;
        // Removing m changes exactly the answers that were m.
        for (int j = 0; j < kConeProbeCount; ++j) {
            if (answer[j] == m) answer[j] = -1;
        }
        if (gathered) found = DropCandidate(s, found, m);
        hint = -1;
    }
}

}  // namespace hullsmith

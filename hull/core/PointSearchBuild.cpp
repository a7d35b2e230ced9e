// The point tree: Morton order, an octree over it, and node bounds fitted
// to the points (a disc for a patch of surface, a ball for a lump).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hull/core/PodArray.h"
#include "hull/core/PointSearch.h"
#include "hull/core/PointSearchInternal.h"

namespace hullsmith {
namespace point_search {

namespace {
constexpr int kLeafSize = 16;
constexpr int kRadixBits = 10;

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
}  // namespace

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

}  // namespace point_search

using point_search::BuildTree;
using point_search::IsFinite;
using point_search::kMaxMagnitude;
using point_search::MaxAbs;

constexpr int kMinPoints = 64;  // below this the plain scans are as quick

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

void ReleasePointSearch(PointSearch& s) {
    std::free(s.order);
    std::free(s.nodes);
    std::free(s.candidates);
    std::free(s.candidateXYZ);
    std::free(s.confirmed);
    s = PointSearch();
}

}  // namespace hullsmith

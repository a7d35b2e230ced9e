// The points set aside before the tree is built: those inside the hull of
// the cloud's extremes along the eight diagonals.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/Counters.h"
#include "base/FastPaths.h"
#include "base/Threads.h"
#include "base/WideLanes.h"
#include "grow/FarthestPoint.h"
#include "search/SearchInternal.h"

#if defined(HULLSMITH_WIDE_LANES)
#include <immintrin.h>
#endif

namespace hullsmith {

namespace point_search {

namespace {

// Keeper c is the extreme along the diagonal whose signs are c's bits: bit 0
// for x, bit 1 for y, bit 2 for z (set: +).
constexpr int kKeepers = 8;
// A hull of eight points in general position has at most twelve faces.
constexpr int kMostFaces = 12;

// The hull of the keepers as faces with unit normals pointing out.
struct KeeperHull {
    int faces = 0;
    Vector3 normal[kMostFaces];
    double offset[kMostFaces];  // inside: Dot(normal, x) < offset
    // A ball well inside every face, which settles most points inside with
    // one distance: centre and squared radius.
    Vector3 centre;
    double inner2;
    // The faces as columns for the lanes, offset less the margin, the
    // places past the last face a plane every finite point lies under.
    double nx[kMostFaces];
    double ny[kMostFaces];
    double nz[kMostFaces];
    double below[kMostFaces];
};

// The keepers' hull, or false when it is not a closed surface of triangles
// that bound it with room to spare: a face is a triple with every other
// keeper a margin inside its plane, far from a sliver so that its rounded
// normal stays true to well within the margin, and every edge of a face must
// be an edge of exactly one other (four keepers in one plane leave a hole
// and fail). Repeated keepers count once; the keepers whose bits are set in
// leaveOut are not used.
bool MakeKeeperHull(const PointSearch& s, const int32_t* keepers, unsigned leaveOut, double margin, KeeperHull& out) {
    int32_t point[kKeepers];
    int n = 0;
    for (int k = 0; k < kKeepers; ++k) {
        if ((leaveOut >> k) & 1u) continue;
        bool seen = false;
        for (int j = 0; j < n; ++j) seen = seen || point[j] == keepers[k];
        if (!seen) point[n++] = keepers[k];
    }
    if (n < 4) return false;
    // Which side of a face's plane a keeper lies on is decided on the
    // differences of keepers, exact for a cloud far from the origin for its
    // size (map coordinates): the rounding goes with the keepers' spread,
    // not their magnitude, which only the inside test's margin must cover.
    double spread = 0.0;
    for (int k = 1; k < n; ++k) {
        const Vector3 d = s.points[point[k]] - s.points[point[0]];
        spread = std::fmax(spread, std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z));
    }
    const double sideMargin = std::fmin(margin, kPruneMargin * spread);
    int edgeUses[kKeepers][kKeepers] = {};
    out.faces = 0;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            for (int c = b + 1; c < n; ++c) {
                const Vector3& pa = s.points[point[a]];
                const Vector3 ab = s.points[point[b]] - pa, ac = s.points[point[c]] - pa;
                Vector3 normal = Cross(ab, ac);
                const double length = Length(normal);
                if (!(length > 0.0) || !(length >= 1e-3 * Length(ab) * Length(ac))) continue;
                normal = normal * (1.0 / length);
                // Every other keeper on one side, a margin inside: the normal points to the other.
                int below = 0, above = 0;
                for (int k = 0; k < n; ++k) {
                    if (k == a || k == b || k == c) continue;
                    const double d = Dot(normal, s.points[point[k]] - pa);
                    below += d < -sideMargin ? 1 : 0;
                    above += d > sideMargin ? 1 : 0;
                }
                if (below + above != n - 3 || (below != 0 && above != 0)) continue;
                if (above != 0) normal = normal * -1.0;
                if (out.faces == kMostFaces) return false;
                out.normal[out.faces] = normal;
                out.offset[out.faces] = Dot(normal, pa);
                ++out.faces;
                ++edgeUses[a][b];
                ++edgeUses[a][c];
                ++edgeUses[b][c];
            }
        }
    }
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (edgeUses[a][b] != 0 && edgeUses[a][b] != 2) return false;
        }
    }
    if (out.faces < 4) return false;
    // The keepers' mean and its least distance to a face, less twice the
    // margin: a point nearer than that lies a margin inside every face with
    // room for all rounding (the squares are compared with room to spare).
    Vector3 centre = {0.0, 0.0, 0.0};
    for (int k = 0; k < n; ++k) centre = centre + s.points[point[k]];
    centre = centre * (1.0 / n);
    double inner = HUGE_VAL;
    for (int f = 0; f < out.faces; ++f) {
        const double room = out.offset[f] - Dot(out.normal[f], centre);
        inner = room < inner ? room : inner;
    }
    inner -= 2.0 * margin;
    out.centre = centre;
    out.inner2 = inner > 0.0 ? inner * inner * (1.0 - 1e-9) : -1.0;
    for (int f = 0; f < kMostFaces; ++f) {
        const bool face = f < out.faces;
        out.nx[f] = face ? out.normal[f].x : 0.0;
        out.ny[f] = face ? out.normal[f].y : 0.0;
        out.nz[f] = face ? out.normal[f].z : 0.0;
        out.below[f] = face ? out.offset[f] - margin : HUGE_VAL;
    }
    return true;
}

bool Inside(const KeeperHull& h, const Vector3& p) {
    const Vector3 d = p - h.centre;
    if (Dot(d, d) < h.inner2) return true;
    for (int f = 0; f < h.faces; ++f) {
        if (!(Dot(h.normal[f], p) < h.below[f])) return false;
    }
    return true;
}

// Inside for points [begin, end), into inside[0 ..): every face tested in
// lanes without a branch (which point lies inside is as good as random), the
// products and sums rounded as Dot rounds them. Whether a point inside the
// ball passes the faces does not matter: it is inside either way.
#if defined(HULLSMITH_WIDE_LANES)
__attribute__((target("avx"))) void InsideWide(const KeeperHull& h, const Vector3* points, int32_t begin, int32_t end,
                                               uint8_t* inside) {
    static_assert(kMostFaces == 12, "three rows of four faces");
    __m256d nx[3], ny[3], nz[3], below[3];
    for (int r = 0; r < 3; ++r) {
        nx[r] = _mm256_loadu_pd(h.nx + 4 * r);
        ny[r] = _mm256_loadu_pd(h.ny + 4 * r);
        nz[r] = _mm256_loadu_pd(h.nz + 4 * r);
        below[r] = _mm256_loadu_pd(h.below + 4 * r);
    }
    for (int32_t i = begin; i < end; ++i) {
        const Vector3& p = points[i];
        const __m256d x = _mm256_set1_pd(p.x), y = _mm256_set1_pd(p.y), z = _mm256_set1_pd(p.z);
        __m256d under = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (int r = 0; r < 3; ++r) {
            const __m256d dot =
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nx[r], x), _mm256_mul_pd(ny[r], y)), _mm256_mul_pd(nz[r], z));
            under = _mm256_and_pd(under, _mm256_cmp_pd(dot, below[r], _CMP_LT_OQ));
        }
        const Vector3 d = p - h.centre;
        const bool ball = Dot(d, d) < h.inner2;
        inside[i - begin] = static_cast<uint8_t>(ball | (_mm256_movemask_pd(under) == 0xF));
    }
}
#endif

void InsideLanes(const KeeperHull& h, const Vector3* points, int32_t begin, int32_t end, uint8_t* inside) {
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) {
        InsideWide(h, points, begin, end, inside);
        return;
    }
#endif
#if HULLSMITH_SSE2
    __m128d nx[6], ny[6], nz[6], below[6];
    for (int r = 0; r < 6; ++r) {
        nx[r] = _mm_loadu_pd(h.nx + 2 * r);
        ny[r] = _mm_loadu_pd(h.ny + 2 * r);
        nz[r] = _mm_loadu_pd(h.nz + 2 * r);
        below[r] = _mm_loadu_pd(h.below + 2 * r);
    }
    for (int32_t i = begin; i < end; ++i) {
        const Vector3& p = points[i];
        const __m128d x = _mm_set1_pd(p.x), y = _mm_set1_pd(p.y), z = _mm_set1_pd(p.z);
        __m128d under = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int r = 0; r < 6; ++r) {
            const __m128d dot =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(nx[r], x), _mm_mul_pd(ny[r], y)), _mm_mul_pd(nz[r], z));
            under = _mm_and_pd(under, _mm_cmplt_pd(dot, below[r]));
        }
        const Vector3 d = p - h.centre;
        const bool ball = Dot(d, d) < h.inner2;
        inside[i - begin] = static_cast<uint8_t>(ball | (_mm_movemask_pd(under) == 0x3));
    }
#else
    for (int32_t i = begin; i < end; ++i) inside[i - begin] = Inside(h, points[i]) ? 1 : 0;
#endif
}

// Diagonal d's positive end: the keeper with bits (d & 1 ? 0 : 1, d & 2 ? 0 :
// 1, 1); its negative end has the other bits.
constexpr int PositiveEnd(int d) { return ((d & 1) ? 0 : 1) | ((d & 2) ? 0 : 2) | 4; }

// The first point of least and of greatest x + y + z, -x + y + z, x - y + z
// and -x - y + z among points [begin, end) (the least of a sum is the
// greatest along the opposite diagonal).
struct Extremes {
    int32_t keepers[kKeepers];
    double high[4], low[4];
    bool empty;

    void Take(const Vector3& p, int32_t i, bool first) {
        const double sum[4] = {p.x + p.y + p.z, -p.x + p.y + p.z, p.x - p.y + p.z, -p.x - p.y + p.z};
        for (int d = 0; d < 4; ++d) {
            const int plus = PositiveEnd(d);
            if (first || sum[d] > high[d]) {
                high[d] = sum[d];
                keepers[plus] = i;
            }
            if (first || sum[d] < low[d]) {
                low[d] = sum[d];
                keepers[plus ^ 7] = i;
            }
        }
    }

    void Scan(const Vector3* points, int32_t begin, int32_t end) {
        empty = begin >= end;
        for (int d = 0; d < 4; ++d) high[d] = low[d] = 0.0;
        for (int k = 0; k < kKeepers; ++k) keepers[k] = begin;
        if (empty) return;
        Take(points[begin], begin, true);
        int32_t i = begin + 1;
#if HULLSMITH_SSE2
        // The sums in lanes, rounded as Take rounds them ((x + y) + z, the
        // signs exact); only a point beyond an extreme so far goes to Take.
        const __m128d negateHigh = _mm_set_pd(-0.0, 0.0);
        __m128d highA = _mm_loadu_pd(high), highB = _mm_loadu_pd(high + 2);
        __m128d lowA = _mm_loadu_pd(low), lowB = _mm_loadu_pd(low + 2);
        for (; i < end; ++i) {
            const Vector3& p = points[i];
            const __m128d x = _mm_xor_pd(_mm_set1_pd(p.x), negateHigh);  // x, -x
            const __m128d y = _mm_set1_pd(p.y), z = _mm_set1_pd(p.z);
            const __m128d a = _mm_add_pd(_mm_add_pd(x, y), z);  // diagonals 0 and 1
            const __m128d b = _mm_add_pd(_mm_sub_pd(x, y), z);  // 2 and 3
            const __m128d beyond = _mm_or_pd(_mm_or_pd(_mm_cmpgt_pd(a, highA), _mm_cmpgt_pd(b, highB)),
                                             _mm_or_pd(_mm_cmplt_pd(a, lowA), _mm_cmplt_pd(b, lowB)));
            if (_mm_movemask_pd(beyond) == 0) continue;
            Take(p, i, false);
            highA = _mm_loadu_pd(high);
            highB = _mm_loadu_pd(high + 2);
            lowA = _mm_loadu_pd(low);
            lowB = _mm_loadu_pd(low + 2);
        }
#endif
        for (; i < end; ++i) Take(points[i], i, false);
    }
    // The extremes of this range followed by later's: later's points win
    // only when strictly beyond, as in one scan.
    void Then(const Extremes& later) {
        if (later.empty) return;
        for (int d = 0; d < 4; ++d) {
            const int plus = PositiveEnd(d);
            if (later.high[d] > high[d]) {
                high[d] = later.high[d];
                keepers[plus] = later.keepers[plus];
            }
            if (later.low[d] < low[d]) {
                low[d] = later.low[d];
                keepers[plus ^ 7] = later.keepers[plus ^ 7];
            }
        }
    }
};

}  // namespace

void SetAsideReserve(PointSearch& s) {
    const int32_t count = s.active;
    if (count < CurrentFastPaths().setAsideFrom || s.magnitude < kCandidateMinMagnitude ||
        s.magnitude > kCandidateMaxMagnitude)
        return;
    HULLSMITH_PHASE(kSetAside);
    // A large cloud is split into ranges, one job each; every step keeps the
    // results of one pass in index order.
    int jobs = JobsFor(static_cast<uint32_t>(count));
    uint8_t* inside = jobs > 1 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count))) : nullptr;
    if (inside == nullptr) jobs = 1;
    auto rangeBegin = [&](int j) { return static_cast<int32_t>(int64_t{count} * j / jobs); };
    Extremes part[kMostJobs];
    auto scan = [&](int j) { part[j].Scan(s.points, rangeBegin(j), rangeBegin(j + 1)); };
    RunJobs(jobs, scan);
    int all = 0;  // the first range with points gathers the others
    while (all + 1 < jobs && part[all].empty) ++all;
    for (int j = all + 1; j < jobs; ++j) part[all].Then(part[j]);
    const int32_t* keepers = part[all].keepers;
    // Inside by this margin, a point loses every direction to a keeper
    // whatever the rounding (as for the prune).
    const double margin = PruneMarginOf(s);
    // Where the eight make no sound hull (four of them in one plane, or one
    // too near the plane of three others: a flat patch of a scanned part, a
    // cloud whose margin is large against its size), the hull of seven of
    // them, else of six, lies within theirs and serves as well. The 28 tries
    // of six take about 10 microseconds: only where the cloud is large.
    constexpr int32_t kSixFrom = 16384;
    KeeperHull hull;
    bool made = MakeKeeperHull(s, keepers, 0u, margin, hull);
    for (unsigned one = 0; one < kKeepers && !made; ++one) made = MakeKeeperHull(s, keepers, 1u << one, margin, hull);
    for (unsigned one = 0; one < kKeepers && !made && count >= kSixFrom; ++one) {
        for (unsigned two = one + 1; two < kKeepers && !made; ++two)
            made = MakeKeeperHull(s, keepers, (1u << one) | (1u << two), margin, hull);
    }
    if (!made) {
        std::free(inside);
        return;
    }
    // Every 64th point first: where few lie inside (a sphere's surface has
    // none), the tests of all the others would cost and set little aside.
    // The searches answer the same with or without the set-aside.
    constexpr int32_t kSampleStep = 64;
    int32_t sampled = 0, sampledInside = 0;
    for (int32_t i = 0; i < count; i += kSampleStep) {
        ++sampled;
        sampledInside += Inside(hull, s.points[i]) ? 1 : 0;
    }
    if (sampledInside * 10 < sampled) {
        std::free(inside);
        return;
    }
    // The points kept searched stay in front in their order; those set aside
    // go to the back of the order array, the first last.
    int32_t* order = s.order;
    int32_t front = 0;
    if (jobs == 1) {
        // A chunk at a time, the place chosen without a branch (which end a
        // point goes to is as good as random).
        constexpr int32_t kChunk = 256;
        uint8_t in[kChunk];
        int32_t back = count;
        for (int32_t from = 0; from < count; from += kChunk) {
            const int32_t to = count - from < kChunk ? count : from + kChunk;
            InsideLanes(hull, s.points, from, to, in);
            for (int32_t i = from; i < to; ++i) {
                const int32_t set = in[i - from];
                order[set != 0 ? back - 1 : front] = i;
                front += 1 - set;
                back -= set;
            }
        }
    } else {
        // Each range tests its points, then writes them where one pass would.
        int32_t keptIn[kMostJobs];
        auto test = [&](int j) {
            int32_t kept = 0;
            const int32_t b = rangeBegin(j), e = rangeBegin(j + 1);
            InsideLanes(hull, s.points, b, e, inside + b);
            for (int32_t i = b; i < e; ++i) kept += 1 - inside[i];
            keptIn[j] = kept;
        };
        RunJobs(jobs, test);
        int32_t frontAt[kMostJobs], backAt[kMostJobs];
        int32_t back = count;
        for (int j = 0; j < jobs; ++j) {
            frontAt[j] = front;
            backAt[j] = back;
            front += keptIn[j];
            back -= (rangeBegin(j + 1) - rangeBegin(j)) - keptIn[j];
        }
        auto place = [&](int j) {
            int32_t f = frontAt[j], b = backAt[j];
            for (int32_t i = rangeBegin(j), e = rangeBegin(j + 1); i < e; ++i) {
                const int32_t set = inside[i];
                order[set != 0 ? b - 1 : f] = i;
                f += 1 - set;
                b -= set;
            }
        };
        RunJobs(jobs, place);
    }
    std::free(inside);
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

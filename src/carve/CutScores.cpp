#include "carve/CutScores.h"

#include <cmath>

#include "base/FastPaths.h"
#include "base/WideLanes.h"

#include "base/Bits.h"
#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif
#if defined(HULLSMITH_WIDE_LANES)
#include <immintrin.h>
#endif

namespace hullsmith {

namespace {

// Planes go eight at a time: two groups of as many lanes as there are, so
// that each vertex, read once, feeds two independent chains of extremes.
constexpr int kPlanesAtOnce = 8;

// Views of the columns; the places past the last plane repeat plane 0 and
// their scores are not read.
struct PlaneColumns {
    const double* nx;
    const double* ny;
    const double* nz;
    const double* dist;
    double* scores;
    int padded;
};

// The straightforward scores, a plane at a time and a vertex at a time.
void ScorePlain(const PlaneColumns& c, const Vector3* vertices, int vertexCount, double epsilon) {
    for (int j = 0; j < c.padded; ++j) {
        double high = 0, low = 0;
        for (int v = 0; v < vertexCount; ++v) {
            const Vector3& p = vertices[v];
            const double s = c.nx[j] * p.x + c.ny[j] * p.y + c.nz[j] * p.z + c.dist[j];
            if (s > high) high = s;
            if (s < low) low = s;
        }
        double extent = high - low;
        if (extent < epsilon) extent = 1;
        c.scores[j] = high / extent;
    }
}

#if HULLSMITH_SSE2
inline __m128d Scores(__m128d high, __m128d low, __m128d epsilon) {
    const __m128d extent = _mm_sub_pd(high, low);
    const __m128d thin = _mm_cmplt_pd(extent, epsilon);
    return _mm_div_pd(high, _mm_or_pd(_mm_and_pd(thin, _mm_set1_pd(1.0)), _mm_andnot_pd(thin, extent)));
}

inline __m128d Dots(const PlaneColumns& c, int j, __m128d x, __m128d y, __m128d z) {
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(c.nx + j), x), _mm_mul_pd(_mm_loadu_pd(c.ny + j), y)),
                      _mm_mul_pd(_mm_loadu_pd(c.nz + j), z));
}

// The distances round as Dot(normal, v) + dist rounds them: the three
// products, summed in order, then the offset. The offset is added once, to
// the greatest and the least sum rather than to every one: rounding a + dist
// is monotone in a, so the extremes of the distances are the offset
// extremes, bit for bit. max and min hand back their second operand when the
// first is not a number, so such a sum leaves the running extreme as it
// was, and the floors at 0 come last; a distance that is not a number
// (from a sum that is not, or an infinite offset against an infinite sum)
// counts for neither extreme either way, as the floors take what is left.
void ScoreNarrow(const PlaneColumns& c, const Vector3* vertices, int vertexCount, double epsilon) {
    const __m128d eps = _mm_set1_pd(epsilon);
    const __m128d zero = _mm_setzero_pd();
    for (int j = 0; j < c.padded; j += 4) {
        __m128d mostA = _mm_set1_pd(-HUGE_VAL), leastA = _mm_set1_pd(HUGE_VAL), mostB = mostA, leastB = leastA;
        for (int v = 0; v < vertexCount; ++v) {
            const __m128d x = _mm_set1_pd(vertices[v].x), y = _mm_set1_pd(vertices[v].y),
                          z = _mm_set1_pd(vertices[v].z);
            const __m128d a = Dots(c, j, x, y, z), b = Dots(c, j + 2, x, y, z);
            mostA = _mm_max_pd(a, mostA);
            leastA = _mm_min_pd(a, leastA);
            mostB = _mm_max_pd(b, mostB);
            leastB = _mm_min_pd(b, leastB);
        }
        const __m128d distA = _mm_loadu_pd(c.dist + j), distB = _mm_loadu_pd(c.dist + j + 2);
        const __m128d highA = _mm_max_pd(_mm_add_pd(mostA, distA), zero);
        const __m128d lowA = _mm_min_pd(_mm_add_pd(leastA, distA), zero);
        const __m128d highB = _mm_max_pd(_mm_add_pd(mostB, distB), zero);
        const __m128d lowB = _mm_min_pd(_mm_add_pd(leastB, distB), zero);
        _mm_storeu_pd(c.scores + j, Scores(highA, lowA, eps));
        _mm_storeu_pd(c.scores + j + 2, Scores(highB, lowB, eps));
    }
}
#else
void ScoreNarrow(const PlaneColumns& c, const Vector3* vertices, int vertexCount, double epsilon) {
    ScorePlain(c, vertices, vertexCount, epsilon);
}
#endif

#if defined(HULLSMITH_WIDE_LANES)
__attribute__((target("avx"))) inline __m256d ScoresWide(__m256d high, __m256d low, __m256d epsilon) {
    const __m256d extent = _mm256_sub_pd(high, low);
    const __m256d thin = _mm256_cmp_pd(extent, epsilon, _CMP_LT_OQ);
    return _mm256_div_pd(high, _mm256_blendv_pd(extent, _mm256_set1_pd(1.0), thin));
}

__attribute__((target("avx"))) inline __m256d DotsWide(const PlaneColumns& c, int j, __m256d x, __m256d y, __m256d z) {
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(c.nx + j), x), _mm256_mul_pd(_mm256_loadu_pd(c.ny + j), y)),
        _mm256_mul_pd(_mm256_loadu_pd(c.nz + j), z));
}

// ScoreNarrow in AVX lanes: eight planes a vertex.
__attribute__((target("avx"))) void ScoreWide(const PlaneColumns& c, const Vector3* vertices, int vertexCount,
                                              double epsilon) {
    const __m256d eps = _mm256_set1_pd(epsilon);
    const __m256d zero = _mm256_setzero_pd();
    for (int j = 0; j < c.padded; j += 8) {
        __m256d mostA = _mm256_set1_pd(-HUGE_VAL), leastA = _mm256_set1_pd(HUGE_VAL), mostB = mostA, leastB = leastA;
        for (int v = 0; v < vertexCount; ++v) {
            const __m256d x = _mm256_set1_pd(vertices[v].x), y = _mm256_set1_pd(vertices[v].y);
            const __m256d z = _mm256_set1_pd(vertices[v].z);
            const __m256d a = DotsWide(c, j, x, y, z), b = DotsWide(c, j + 4, x, y, z);
            mostA = _mm256_max_pd(a, mostA);
            leastA = _mm256_min_pd(a, leastA);
            mostB = _mm256_max_pd(b, mostB);
            leastB = _mm256_min_pd(b, leastB);
        }
        const __m256d distA = _mm256_loadu_pd(c.dist + j), distB = _mm256_loadu_pd(c.dist + j + 4);
        const __m256d highA = _mm256_max_pd(_mm256_add_pd(mostA, distA), zero);
        const __m256d lowA = _mm256_min_pd(_mm256_add_pd(leastA, distA), zero);
        const __m256d highB = _mm256_max_pd(_mm256_add_pd(mostB, distB), zero);
        const __m256d lowB = _mm256_min_pd(_mm256_add_pd(leastB, distB), zero);
        _mm256_storeu_pd(c.scores + j, ScoresWide(highA, lowA, eps));
        _mm256_storeu_pd(c.scores + j + 4, ScoresWide(highB, lowB, eps));
    }
}
#endif

}  // namespace

CutScorer::CutScorer(const Plane* planes, int planeCount)
    : mPadded(planeCount > 0 ? (planeCount + kPlanesAtOnce - 1) / kPlanesAtOnce * kPlanesAtOnce : 0) {
    mStorage.Reset(5, mPadded);
    double* nx = mStorage.Column(0);
    double* ny = mStorage.Column(1);
    double* nz = mStorage.Column(2);
    double* dist = mStorage.Column(3);
    for (int j = 0; j < mPadded; ++j) {
        const Plane& s = planes[j < planeCount ? j : 0];
        nx[j] = s.normal.x;
        ny[j] = s.normal.y;
        nz[j] = s.normal.z;
        dist[j] = s.dist;
    }
}

double* CutScorer::Score(const Polytope& polytope) {
    const PlaneColumns columns{mStorage.Column(0), mStorage.Column(1), mStorage.Column(2),
                               mStorage.Column(3), mStorage.Column(4), mPadded};
    const Vector3* vertices = polytope.mVertices.items;
    const int vertexCount = polytope.mVertices.count;
    if (CurrentFastPaths().reference) {
        ScorePlain(columns, vertices, vertexCount, gPlaneTestEpsilon);
        return columns.scores;
    }
#if defined(HULLSMITH_WIDE_LANES)
    if (HasWideLanes()) {
        ScoreWide(columns, vertices, vertexCount, gPlaneTestEpsilon);
        return columns.scores;
    }
#endif
    ScoreNarrow(columns, vertices, vertexCount, gPlaneTestEpsilon);
    return columns.scores;
}

}  // namespace hullsmith

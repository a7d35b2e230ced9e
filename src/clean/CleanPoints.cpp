#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/Bits.h"
#include "base/Threads.h"
#include "base/Vector3.h"
#include "clean/MergeHelpers.h"
#include "clean/MergePass.h"
#include "hullsmith/HullBuilder.h"

#if HULLSMITH_SSE2
#include <emmintrin.h>
#endif

namespace hullsmith {

namespace {
// Single-precision literals widened to double.
constexpr double kFloatMax = double(FLT_MAX);  // bounding box start, "no usable extent"
constexpr double kDegenerateExtent = double(1e-6f);
constexpr double kFlatFraction = double(0.05f);
constexpr double kPointExtent = double(0.01f);

struct Bounds {
    Vector3 lo = {kFloatMax, kFloatMax, kFloatMax};
    Vector3 hi = {-kFloatMax, -kFloatMax, -kFloatMax};

    void Add(const Vector3& p) { GrowBounds(lo, hi, p); }
};

// The box of count points read at stride bytes, grown from box as
// GrowBounds grows it, and whether every coordinate is finite (x - x is 0
// for a finite x and NaN otherwise: the sum of them is 0 or not a number).
// x and y side by side where there are lanes: minpd and maxpd keep the
// bound on a tie and on a coordinate that is not a number, as the strict
// comparisons do.
bool GrowBox(const double* points, uint32_t stride, uint32_t count, Bounds& box) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(points);
    double nonFinite = 0.0;
#if HULLSMITH_SSE2
    __m128d lo = _mm_set_pd(box.lo.y, box.lo.x), hi = _mm_set_pd(box.hi.y, box.hi.x);
    __m128d sum = _mm_setzero_pd();
    double loZ = box.lo.z, hiZ = box.hi.z;
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        const __m128d xy = _mm_loadu_pd(reinterpret_cast<const double*>(at));
        double z;
        std::memcpy(&z, at + 2 * sizeof(double), sizeof(double));
        lo = _mm_min_pd(xy, lo);
        hi = _mm_max_pd(xy, hi);
        sum = _mm_add_pd(sum, _mm_sub_pd(xy, xy));
        if (z < loZ) loZ = z;
        if (z > hiZ) hiZ = z;
        nonFinite += z - z;
    }
    double lanes[2];
    _mm_storeu_pd(lanes, lo);
    box.lo = {lanes[0], lanes[1], loZ};
    _mm_storeu_pd(lanes, hi);
    box.hi = {lanes[0], lanes[1], hiZ};
    _mm_storeu_pd(lanes, sum);
    nonFinite += lanes[0] + lanes[1];
#else
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        Vector3 p;
        std::memcpy(&p, at, sizeof(p));
        nonFinite += (p.x - p.x) + (p.y - p.y) + (p.z - p.z);
        box.Add(p);
    }
#endif
    return nonFinite == 0.0;
}

bool IsDegenerate(const Vector3& e) {
    return e.x < kDegenerateExtent || e.y < kDegenerateExtent || e.z < kDegenerateExtent;
}

// Which extents may stand in for the degenerate ones. The box made before
// normalisation refuses an extent of exactly 1e-6; the one made after accepts it.
enum class BoxRule { BeforeMerge, AfterMerge };

bool IsUsableExtent(double e, BoxRule rule) {
    const bool bigEnough = rule == BoxRule::BeforeMerge ? e > kDegenerateExtent : e >= kDegenerateExtent;
    return bigEnough && e < kFloatMax;
}

// Writes the eight corners of the box c +- e at out[0..7], degenerate extents
// widened to a fraction of the shortest usable one.
void WriteCornerBox(const Vector3& c, Vector3 e, BoxRule rule, Vector3* out) {
    double* extents[3] = {&e.x, &e.y, &e.z};
    double shortest = kFloatMax;
    for (double* ext : extents) {
        if (IsUsableExtent(*ext, rule) && *ext < shortest) shortest = *ext;
    }
    for (double* ext : extents) {
        if (shortest == kFloatMax) {
            *ext = kPointExtent;
        } else if (*ext < kDegenerateExtent) {
            *ext = kFlatFraction * shortest;
        }
    }
    const double x0 = c.x - e.x, x1 = c.x + e.x;
    const double y0 = c.y - e.y, y1 = c.y + e.y;
    const double z0 = c.z - e.z, z1 = c.z + e.z;
    out[0] = {x0, y0, z0};
    out[1] = {x1, y0, z0};
    out[2] = {x1, y1, z0};
    out[3] = {x0, y1, z0};
    out[4] = {x0, y0, z1};
    out[5] = {x1, y0, z1};
    out[6] = {x1, y1, z1};
    out[7] = {x0, y1, z1};
}

}  // namespace

bool HullBuilder::CleanPoints(uint32_t count, const double* points, uint32_t stride, uint32_t& keptCount, Vector3* out,
                              double mergeEpsilon, Vector3* scale) {
    if (count == 0) return false;
    const ScopedJobPolicy threads(*this);
    keptCount = 0;
    if (scale != nullptr) *scale = {1.0, 1.0, 1.0};

    Bounds box;
    const bool finite = GrowBox(points, stride, count, box);
    const Vector3 extent = box.hi - box.lo;
    Vector3 centre = box.lo + extent * 0.5;

    if (IsDegenerate(extent) || count < 3) {
        WriteCornerBox(centre, extent, BoxRule::BeforeMerge, out);
        keptCount = 8;
        return true;
    }

    Vector3 recip = {1.0, 1.0, 1.0};
    if (scale != nullptr) {
        *scale = extent;
        recip = {1.0 / extent.x, 1.0 / extent.y, 1.0 / extent.z};
        centre = {centre.x * recip.x, centre.y * recip.y, centre.z * recip.z};
    }

    // Of two points within epsilon on every axis the one farther from the
    // centre survives, in the place of the first; on a tie the first stays.
    // The box is the points' own unless every coordinate on an axis lies
    // beyond FLT_MAX, where the box stays at its start. Multiplying by a
    // positive factor keeps the order of the coordinates, so the scaled box is
    // the box of the scaled points.
    MergeBounds known;
    known.lo = box.lo;
    known.hi = box.hi;
    known.finite = finite;
    if (scale != nullptr) {
        known.lo = {box.lo.x * recip.x, box.lo.y * recip.y, box.lo.z * recip.z};
        known.hi = {box.hi.x * recip.x, box.hi.y * recip.y, box.hi.z * recip.z};
    }
    const bool boxIsTight = box.lo.x < kFloatMax && box.lo.y < kFloatMax && box.lo.z < kFloatMax &&
                            box.hi.x > -kFloatMax && box.hi.y > -kFloatMax && box.hi.z > -kFloatMax;
    keptCount = MergeNearPoints(points, stride, count, scale != nullptr ? &recip : nullptr, centre, mergeEpsilon, out,
                                boxIsTight ? &known : nullptr);

    Bounds merged;
    static_assert(sizeof(Vector3) == 3 * sizeof(double), "packed points");
    GrowBox(&out[0].x, sizeof(Vector3), keptCount, merged);
    const Vector3 mergedExtent = merged.hi - merged.lo;
    if (!IsDegenerate(mergedExtent) && keptCount >= 3) return true;

    const Vector3 mergedCentre = merged.lo + mergedExtent * 0.5;
    keptCount = 0;
    WriteCornerBox(mergedCentre, mergedExtent, BoxRule::AfterMerge, out);
    keptCount = 8;
    return true;
}

}  // namespace hullsmith

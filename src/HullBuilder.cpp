#include "hullsmith/HullBuilder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/LargePages.h"
#include "base/Threads.h"
#include "base/Vector3.h"
#include "finish/RawHull.h"
#include "finish/VertexSources.h"

namespace hullsmith {

namespace {
constexpr double kMinShrinkFactor = double(0.3f);

bool IsFinite(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Requests that would make the algorithm read garbage or run out of its index
// ranges are refused up front, before anything is allocated.
bool IsAcceptable(const HullRequest& r) {
    if (r.mPointCount == 0) return false;
    if (r.mPoints == nullptr) return false;
    // Point indices are ints throughout the hull core.
    if (r.mPointCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    if (static_cast<uint64_t>(r.mPointCount) > std::numeric_limits<size_t>::max() / sizeof(Vector3)) return false;
    // The last point must be addressable: (count - 1) * stride + 24 bytes from the start.
    const uint64_t span = static_cast<uint64_t>(r.mPointCount - 1) * r.mPointStride + 3 * sizeof(double);
    if (span > std::numeric_limits<size_t>::max() - reinterpret_cast<uintptr_t>(r.mPoints)) return false;
    if ((r.mFlags & HULL_SKIN_WIDTH) != 0 && !std::isfinite(r.mSkinWidth)) return false;

    const unsigned char* base = reinterpret_cast<const unsigned char*>(r.mPoints);
    for (uint32_t i = 0; i < r.mPointCount; ++i) {
        double xyz[3];
        std::memcpy(xyz, base + static_cast<size_t>(i) * r.mPointStride, sizeof(xyz));
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) return false;
    }
    return true;
}

// Moves every point towards the centre of the bounding box so that its half
// diagonal shrinks by the skin width, to no less than 0.3 of itself.
void ShrinkParameters(const Vector3& lo, const Vector3& hi, double skinWidth, Vector3& centre, double& factor) {
    centre = lo + (hi - lo) * 0.5;
    const Vector3 half = (hi - lo) * 0.5;
    const double halfDiagonal = std::sqrt(half.z * half.z + half.y * half.y + half.x * half.x);
    factor = 1.0 - (-skinWidth) / halfDiagonal;
    if (factor < kMinShrinkFactor) factor = kMinShrinkFactor;
}

void ShrinkPoints(Vector3* points, uint32_t n, const Vector3& lo, const Vector3& hi, double skinWidth) {
    Vector3 centre;
    double factor;
    ShrinkParameters(lo, hi, skinWidth, centre, factor);
    for (uint32_t i = 0; i < n; ++i) ShrinkPoint(points[i], centre, factor);
}

// Faces, and every index naming one of the raw hull's vertices.
bool HasFacesInRange(const RawHull& raw) {
    assert(raw.mIndexCount == 3 * raw.mFaceCount);
    if (raw.mFaceCount == 0 || raw.mIndexData == nullptr) return false;
    for (uint32_t i = 0; i < raw.mIndexCount; ++i) {
        if (raw.mIndexData[i] < 0 || static_cast<uint32_t>(raw.mIndexData[i]) >= raw.mVertexCount) return false;
    }
    return true;
}

// Gives back the room beyond the first count points. A shrinking realloc
// splits the block where it lies (or remaps its pages): no second block.
Vector3* ShrinkTo(Vector3* points, uint32_t count) {
    if (count == 0) return points;  // realloc to 0 bytes could free the block
    Vector3* shrunk = static_cast<Vector3*>(std::realloc(points, static_cast<size_t>(count) * sizeof(Vector3)));
    return shrunk != nullptr ? shrunk : points;
}

// Writes the output faces over the index list in place: the triangle list
// is the raw list itself (reversed triple by triple on request); the polygon
// list, a count of 3 before each triple, is spread out from the back of the
// grown block, so that no triple is overwritten before it is read.
uint32_t* FacesInPlace(int32_t* rawIndices, uint32_t faces, bool triangles, bool reverse) {
    static_assert(sizeof(int32_t) == sizeof(uint32_t), "the raw index list becomes the output's block");
    uint32_t* list = reinterpret_cast<uint32_t*>(rawIndices);
    if (triangles) {
        if (reverse) {
            for (uint32_t f = 0; f < faces; ++f) std::swap(list[3 * f], list[3 * f + 2]);
        }
        return list;
    }
    list = static_cast<uint32_t*>(std::realloc(list, static_cast<size_t>(faces) * 4 * sizeof(uint32_t)));
    if (list == nullptr) std::abort();
    for (uint32_t f = faces; f-- > 0;) {
        const uint32_t a = list[3 * f], b = list[3 * f + 1], c = list[3 * f + 2];
        list[4 * f] = 3;
        list[4 * f + 1] = reverse ? c : a;
        list[4 * f + 2] = b;
        list[4 * f + 3] = reverse ? a : c;
    }
    return list;
}
HullResultCode Build(HullBuilder& builder, const HullRequest& request, HullOutput& output, HullVertexSources* sources);
}  // namespace

HullResultCode HullBuilder::BuildHull(const HullRequest& request, HullOutput& output) {
    return Build(*this, request, output, nullptr);
}

HullResultCode HullBuilder::BuildHull(const HullRequest& request, HullOutput& output, HullVertexSources& sources) {
    return Build(*this, request, output, &sources);
}

namespace {
HullResultCode Build(HullBuilder& builder, const HullRequest& request, HullOutput& output, HullVertexSources* sources) {
    if (!IsAcceptable(request)) return HULL_FAIL;
    const ScopedJobPolicy threads(builder);

    const uint32_t room = request.mPointCount > 8 ? request.mPointCount : 8;
    Vector3* scratch = static_cast<Vector3*>(std::malloc(static_cast<size_t>(room) * sizeof(Vector3)));
    if (scratch == nullptr) return HULL_FAIL;
    AdviseLargePages(scratch, static_cast<size_t>(room) * sizeof(Vector3));

    uint32_t n = 0;
    Vector3 scale;
    if (!builder.CleanPoints(request.mPointCount, request.mPoints, request.mPointStride, n, scratch,
                             request.mMergeEpsilon, &scale)) {
        std::free(scratch);
        return HULL_FAIL;
    }

    // The room beyond the kept points was for merged ones and the box.
    scratch = ShrinkTo(scratch, n);

    // Back to the caller's units, so that skin width and tolerances work in them.
    Vector3 lo = {0.0, 0.0, 0.0};
    Vector3 hi = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < n; ++i) {
        Vector3& p = scratch[i];
        p.x *= scale.x;
        p.y *= scale.y;
        p.z *= scale.z;
        if (i == 0) {
            lo = hi = p;
            continue;
        }
        GrowBounds(lo, hi, p);
    }

    double skin = 0.0;
    bool shrunk = false;
    if ((request.mFlags & HULL_SKIN_WIDTH) != 0) {
        if (request.mSkinWidth < 0.0) {
            ShrinkPoints(scratch, n, lo, hi, request.mSkinWidth);
            shrunk = true;
        } else {
            skin = request.mSkinWidth;
        }
    }

    RawHull raw;
    if (!ComputeRawHull(n, scratch, raw, request.mMaxVertices, skin)) {
        std::free(scratch);
        return HULL_FAIL;
    }
    // The plain hull's vertices are the scratch points themselves; a carve
    // hands back vertices of its own, and nothing reads the points again.
    Vector3* vertices = raw.mVertexData;
    if (vertices != scratch) std::free(scratch);
    scratch = nullptr;
    int32_t* indices = raw.mIndexData;
    if (!HasFacesInRange(raw)) {
        std::free(indices);
        std::free(vertices);
        return HULL_FAIL;
    }

    // Compacted where they lie, the vertices become the output's vertex
    // block; the index list becomes its index block. Nothing is copied.
    static_assert(sizeof(Vector3) == 3 * sizeof(double), "a vertex is x, y, z and nothing else");
    uint32_t m = 0;
    builder.CompactVertices(vertices, raw.mVertexCount, vertices, m, reinterpret_cast<uint32_t*>(indices),
                            raw.mIndexCount);
    vertices = ShrinkTo(vertices, m);

    // A surface that is not closed, or a hull with a non-finite vertex (an
    // overflowing carve, say), is no hull.
    bool sound = IsClosedSurface(indices, raw.mFaceCount, m);
    for (uint32_t i = 0; i < m && sound; ++i) sound = IsFinite(vertices[i]);
    if (!sound) {
        std::free(indices);
        std::free(vertices);
        return HULL_FAIL;
    }

    if (sources != nullptr) {
        // Each input point through the same steps as the cleaned ones: times
        // the reciprocal of the scale, times the scale, and the shrinking.
        CleanedPointMap map;
        map.recip = {1.0 / scale.x, 1.0 / scale.y, 1.0 / scale.z};
        map.scale = scale;
        map.shrink = shrunk;
        if (shrunk) ShrinkParameters(lo, hi, request.mSkinWidth, map.centre, map.factor);
        sources->mInputIndices =
            FindVertexSources(request.mPoints, request.mPointStride, request.mPointCount, map, vertices, m);
    }

    const bool triangles = (request.mFlags & HULL_TRIANGLES) != 0;
    const bool reverse = (request.mFlags & HULL_REVERSE_ORDER) != 0;
    const uint32_t faces = raw.mFaceCount;
    output.mPolygons = !triangles;
    output.mVertexCount = m;
    output.mVertexData = reinterpret_cast<double*>(vertices);
    output.mFaceCount = faces;
    output.mIndexCount = triangles ? raw.mIndexCount : faces + raw.mIndexCount;
    output.mIndexData = FacesInPlace(indices, faces, triangles, reverse);
    return HULL_OK;
}
}  // namespace

}  // namespace hullsmith

#include "hull/HullBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hull/RawHull.h"
#include "hull/core/PodArray.h"
#include "hull/core/Vector3.h"

namespace hullsmith {

namespace {
constexpr double kMinShrinkFactor = 0.30000001192092896;  // 0.3f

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
void ShrinkPoints(Vector3* points, uint32_t n, const Vector3& lo, const Vector3& hi, double skinWidth) {
    const Vector3 centre = lo + (hi - lo) * 0.5;
    const Vector3 half = (hi - lo) * 0.5;
    const double halfDiagonal = std::sqrt(half.z * half.z + half.y * half.y + half.x * half.x);
    double factor = 1.0 - (-skinWidth) / halfDiagonal;
    if (factor < kMinShrinkFactor) factor = kMinShrinkFactor;
    for (uint32_t i = 0; i < n; ++i) {
        Vector3& p = points[i];
        p.x = centre.x + factor * (p.x - centre.x);
        p.y = centre.y + factor * (p.y - centre.y);
        p.z = centre.z + factor * (p.z - centre.z);
    }
}

void ReleaseRaw(RawHull& raw, Vector3* scratch) {
    std::free(raw.mIndexData);
    if (raw.mVertexData != scratch) std::free(raw.mVertexData);
}

// Every directed edge of the triangles once, and its reverse too: a closed
// surface. A carve of a tiny, thin cloud can leave two nearly coplanar faces
// sharing two corners that no edge joins, whose fans then share a diagonal.
bool IsClosedSurface(const RawHull& raw) {
    PodArray<uint64_t> edges;
    edges.Reserve(static_cast<int32_t>(raw.mIndexCount));
    for (uint32_t f = 0; f < raw.mFaceCount; ++f) {
        const int32_t* t = raw.mIndexData + 3 * f;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = static_cast<uint32_t>(t[k]), b = static_cast<uint32_t>(t[(k + 1) % 3]);
            if (a == b) return false;
            edges.Push((static_cast<uint64_t>(a) << 32) | b);
        }
    }
    std::sort(edges.items, edges.items + edges.count);
    for (int32_t e = 0; e < edges.count; ++e) {
        if (e > 0 && edges.items[e] == edges.items[e - 1]) return false;
        const uint64_t reverse = (edges.items[e] << 32) | (edges.items[e] >> 32);
        if (!std::binary_search(edges.items, edges.items + edges.count, reverse)) return false;
    }
    return true;
}

// A raw hull that BuildHull may hand out: faces, indices in range, closed.
bool IsUsable(const RawHull& raw) {
    if (raw.mFaceCount == 0 || raw.mIndexData == nullptr) return false;
    for (uint32_t i = 0; i < raw.mIndexCount; ++i) {
        if (raw.mIndexData[i] < 0 || static_cast<uint32_t>(raw.mIndexData[i]) >= raw.mVertexCount) return false;
    }
    return IsClosedSurface(raw);
}
}  // namespace

HullResultCode HullBuilder::BuildHull(const HullRequest& request, HullOutput& output) {
    if (!IsAcceptable(request)) return HULL_FAIL;

    const uint32_t room = request.mPointCount > 8 ? request.mPointCount : 8;
    Vector3* scratch = static_cast<Vector3*>(std::malloc(static_cast<size_t>(room) * sizeof(Vector3)));
    if (scratch == nullptr) return HULL_FAIL;

    uint32_t n = 0;
    Vector3 scale;
    if (!CleanPoints(request.mPointCount, request.mPoints, request.mPointStride, n, scratch, request.mMergeEpsilon,
                     &scale)) {
        std::free(scratch);
        return HULL_FAIL;
    }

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
    if ((request.mFlags & HULL_SKIN_WIDTH) != 0) {
        if (request.mSkinWidth < 0.0) {
            ShrinkPoints(scratch, n, lo, hi, request.mSkinWidth);
        } else {
            skin = request.mSkinWidth;
        }
    }

    RawHull raw;
    if (!ComputeRawHull(n, scratch, raw, request.mMaxVertices, skin)) {
        std::free(scratch);
        return HULL_FAIL;
    }
    if (!IsUsable(raw)) {
        ReleaseRaw(raw, scratch);
        std::free(scratch);
        return HULL_FAIL;
    }

    uint32_t* indices = reinterpret_cast<uint32_t*>(raw.mIndexData);
    // The faces use at most as many vertices as they have corners: a hull of
    // a large cloud needs far less room than the cloud.
    const uint32_t corners = raw.mIndexCount < raw.mVertexCount ? raw.mIndexCount : raw.mVertexCount;
    Vector3* compact = static_cast<Vector3*>(std::malloc(static_cast<size_t>(corners > 0 ? corners : 1) * sizeof(Vector3)));
    if (compact == nullptr) std::abort();
    uint32_t m = 0;
    CompactVertices(raw.mVertexData, raw.mVertexCount, compact, m, indices, raw.mIndexCount);

    // A hull with a non-finite vertex (an overflowing carve, say) is no hull.
    bool finite = true;
    for (uint32_t i = 0; i < m && finite; ++i) finite = IsFinite(compact[i]);

    HullResultCode result = HULL_FAIL;
    if (finite) {
        const bool triangles = (request.mFlags & HULL_TRIANGLES) != 0;
        const bool reverse = (request.mFlags & HULL_REVERSE_ORDER) != 0;
        const uint32_t faces = raw.mFaceCount;
        const uint32_t indexCount = triangles ? raw.mIndexCount : faces + raw.mIndexCount;
        double* vertexData = static_cast<double*>(std::malloc(static_cast<size_t>(m) * 3 * sizeof(double)));
        uint32_t* indexData = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(indexCount) * sizeof(uint32_t)));
        if (vertexData == nullptr || indexData == nullptr) std::abort();
        for (uint32_t i = 0; i < m; ++i) {
            vertexData[3 * i + 0] = compact[i].x;
            vertexData[3 * i + 1] = compact[i].y;
            vertexData[3 * i + 2] = compact[i].z;
        }
        uint32_t* at = indexData;
        for (uint32_t f = 0; f < faces; ++f) {
            const uint32_t* tri = indices + 3 * f;
            if (!triangles) *at++ = 3;
            *at++ = reverse ? tri[2] : tri[0];
            *at++ = tri[1];
            *at++ = reverse ? tri[0] : tri[2];
        }
        output.mPolygons = !triangles;
        output.mVertexCount = m;
        output.mVertexData = vertexData;
        output.mFaceCount = faces;
        output.mIndexCount = indexCount;
        output.mIndexData = indexData;
        result = HULL_OK;
    }

    ReleaseRaw(raw, scratch);
    std::free(compact);
    std::free(scratch);
    return result;
}

}  // namespace hullsmith

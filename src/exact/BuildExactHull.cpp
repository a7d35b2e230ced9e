// The public entry point of the exact hull: the internal result turned into
// the caller's arrays.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "exact/ExactHull.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith {
namespace {

// Runs the exact hull on the caller's points and repacks its result into malloc'd arrays that the
// caller releases through FreeExactHull. The flags choose between merged facets, stored as a size
// followed by that many indices, and plain triangles. Face indices are renumbered from input
// points to positions in the compact vertex array, so the vertex loop must run before the index
// loops. The results are gathered in a local output, and the caller's is assigned only on success.
template <typename T>
T* Allocate(size_t count, bool& failed) {
    // An empty array is a valid null; malloc(0) may also return null, which would be mistaken for
    // a failure.
    if (count == 0) return nullptr;
    T* p = static_cast<T*>(std::malloc(count * sizeof(T)));
    failed = failed || p == nullptr;
    return p;
}

ExactHullResult ResultOf(exact::HullShape shape) {
    switch (shape) {
        case exact::HullShape::kPolytope: return EXACT_HULL_POLYTOPE;
        case exact::HullShape::kPolygon: return EXACT_HULL_POLYGON;
        case exact::HullShape::kSegment: return EXACT_HULL_SEGMENT;
        case exact::HullShape::kPoint: return EXACT_HULL_POINT;
        default: return EXACT_HULL_FAIL;
    }
}

}  // namespace

ExactHullResult BuildExactHull(const ExactHullRequest& request, ExactHullOutput& output) {
    if (request.mPoints == nullptr || request.mPointCount == 0 || request.mPointStride < 3 * sizeof(double))
        return EXACT_HULL_FAIL;
    const bool merged = (request.mFlags & EXACT_HULL_MERGED_FACES) != 0;
    const bool reverse = (request.mFlags & EXACT_HULL_REVERSE_ORDER) != 0;
    exact::ExactHull hull;
    try {
        // The last argument asks for triangles, so hull.triangles is filled only when facets are
        // not merged.
        if (exact::ComputeExactHull(request.mPoints, request.mPointCount, request.mPointStride, hull, !merged) !=
            exact::ExactStatus::kOk)
            return EXACT_HULL_FAIL;
    } catch (const std::bad_alloc&) {
        return EXACT_HULL_FAIL;
    }
    const ExactHullResult result = ResultOf(hull.shape);
    if (result == EXACT_HULL_FAIL) return result;

    ExactHullOutput out;
    out.mVertexCount = static_cast<uint32_t>(hull.vertices.size());
    out.mFaceCount = hull.FaceCount();
    // Each merged face takes one extra entry for its size: a cube gives 6 * 4 + 6 = 30 entries, or
    // 12 * 3 = 36 as triangles.
    out.mIndexCount = merged ? static_cast<uint32_t>(hull.faceVertices.size() + out.mFaceCount)
                             : static_cast<uint32_t>(hull.triangles.size());
    if (!merged) out.mFaceCount = out.mIndexCount / 3;
    bool failed = false;
    out.mVertexData = Allocate<double>(3 * static_cast<size_t>(out.mVertexCount), failed);
    out.mVertexIndex = Allocate<uint32_t>(out.mVertexCount, failed);
    out.mIndexData = Allocate<uint32_t>(out.mIndexCount, failed);
    if (merged) out.mPlaneData = Allocate<double>(hull.planes.size(), failed);
    // Maps an input point index to its output vertex; only entries of hull vertices are set, and
    // faces refer to no others.
    std::vector<uint32_t> number;
    if (!failed) {
        // Caught here because an escaping exception would leak the malloc'd arrays.
        try {
            number.resize(request.mPointCount);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }
    if (failed) {
        FreeExactHull(out);
        return EXACT_HULL_FAIL;
    }

    const unsigned char* base = reinterpret_cast<const unsigned char*>(request.mPoints);
    for (uint32_t v = 0; v < out.mVertexCount; ++v) {
        const uint32_t index = hull.vertices[v];
        out.mVertexIndex[v] = index;
        // Copied bytewise, since an arbitrary stride may leave the doubles unaligned.
        std::memcpy(out.mVertexData + 3 * static_cast<size_t>(v),
                    base + static_cast<size_t>(index) * request.mPointStride, 3 * sizeof(double));
        number[index] = v;
    }
    uint32_t* at = out.mIndexData;
    if (merged) {
        for (uint32_t f = 0; f < hull.FaceCount(); ++f) {
            const uint32_t* face = hull.faceVertices.data() + hull.faceStart[f];
            const uint32_t size = hull.faceStart[f + 1] - hull.faceStart[f];
            *at++ = size;
            *at++ = number[face[0]];
            // Reversal keeps the first corner in place: 0 1 2 3 becomes 0 3 2 1.
            for (uint32_t k = 1; k < size; ++k) *at++ = number[face[reverse ? size - k : k]];
        }
        if (!hull.planes.empty()) std::memcpy(out.mPlaneData, hull.planes.data(), hull.planes.size() * sizeof(double));
    } else {
        for (size_t t = 0; t < hull.triangles.size(); t += 3) {
            *at++ = number[hull.triangles[t]];
            *at++ = number[hull.triangles[t + (reverse ? 2 : 1)]];
            *at++ = number[hull.triangles[t + (reverse ? 1 : 2)]];
        }
    }
    output = out;
    return result;
}

void FreeExactHull(ExactHullOutput& output) {
    std::free(output.mVertexData);
    std::free(output.mVertexIndex);
    std::free(output.mIndexData);
    std::free(output.mPlaneData);
    output = ExactHullOutput();
}

}  // namespace hullsmith

/*
 * Turns tool settings and a point list into a hull request, runs it and copies the outcome into a
 * HullJobResult. RequestFor sets the options once, and RunHullJob adds the points of one mesh to a
 * copy of that request. RunExactHullJob goes through the exact builder instead and words its own
 * failures. Both time only the build call and pass their output through TakeFaces, which copies it
 * so that the library's buffers can be freed. When an ordinary hull fails, DescribeHullFailure
 * works out the reason afterwards from the request alone.
 */
#include "cli/HullJob.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "hullsmith/Vector3.h"

namespace hullsmith {

namespace {

// The vertices and faces of a hull into the job's result. Polygon records are
// each a vertex count and that many vertex numbers; a record that would run
// past the index list ends the faces.
void TakeFaces(HullJobResult& result, bool polygons, const double* vertices, uint32_t vertexCount,
               const uint32_t* indices, uint32_t indexCount, uint32_t faceCount) {
    result.polygons = polygons;
    result.vertices.assign(vertices, vertices + 3 * static_cast<size_t>(vertexCount));
    // Triangles come as a bare index list without counts, so every size is 3.
    if (!polygons) {
        result.faceSizes.assign(faceCount, 3);
        result.faceIndices.assign(indices, indices + 3 * static_cast<size_t>(faceCount));
        return;
    }
    // The records 4 0 1 2 3 3 0 4 1 with two faces give the sizes 4, 3 and the indices 0 1 2 3 0 4
    // 1.
    uint32_t at = 0;
    for (uint32_t f = 0; f < faceCount && at < indexCount; ++f) {
        const uint32_t size = indices[at++];
        // Compared with what is left rather than as at + size, which could wrap around in 32 bits
        // for a huge count.
        if (size > indexCount - at) break;
        result.faceSizes.push_back(size);
        result.faceIndices.insert(result.faceIndices.end(), indices + at, indices + at + size);
        at += size;
    }
}

}  // namespace

// Leaves the point pointer and count unset; the request is not complete until RunHullJob fills
// them in.
HullRequest RequestFor(const ToolSettings& settings) {
    HullRequest request;
    request.mFlags = HULL_TRIANGLES | HULL_SKIN_WIDTH;
    if (settings.polygons) request.mFlags &= ~static_cast<uint32_t>(HULL_TRIANGLES);
    if (settings.reverse) request.mFlags |= HULL_REVERSE_ORDER;
    request.mMergeEpsilon = settings.mergeEpsilon;
    request.mSkinWidth = settings.skinWidth;
    request.mMaxVertices = settings.maxVertices;
    request.mPointStride = 3 * sizeof(double);
    return request;
}

HullJobResult RunHullJob(const HullRequest& baseRequest, const std::vector<double>& points,
                         const HullBuilder& builder) {
    HullJobResult result;
    HullRequest request = baseRequest;
    request.mPointCount = static_cast<uint32_t>(points.size() / 3);
    request.mPoints = points.data();
    request.mPointStride = 3 * sizeof(double);

    // Cleared before each call, as the plug-in's run does.
    HullOutput output;
    output.mPolygons = true;
    const auto start = std::chrono::steady_clock::now();
    // The builder comes in const and is shared by all workers of a batch, so each call runs on a
    // copy with the same thread settings.
    HullBuilder call = builder;
    const HullResultCode code = call.BuildHull(request, output);
    // Taken before the result is tested, so a failed job has its time too, without the cost of
    // finding the reason.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != HULL_OK) {
        result.failure = DescribeHullFailure(request);
        return result;
    }

    result.ok = true;
    // Goes by the face layout the output reports, not by the one requested.
    TakeFaces(result, output.mPolygons, output.mVertexData, output.mVertexCount, output.mIndexData, output.mIndexCount,
              output.mFaceCount);
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return result;
}

// Only the face form and the winding are taken from the settings: the merge epsilon, skin width
// and vertex limit have no part in an exact hull.
HullJobResult RunExactHullJob(const ToolSettings& settings, const std::vector<double>& points) {
    HullJobResult result;
    ExactHullRequest request;
    request.mFlags = (settings.polygons ? EXACT_HULL_MERGED_FACES : 0u) | (settings.reverse ? EXACT_HULL_REVERSE_ORDER : 0u);
    request.mPointCount = static_cast<uint32_t>(points.size() / 3);
    request.mPoints = points.data();
    request.mPointStride = 3 * sizeof(double);
    ExactHullOutput output;
    const auto start = std::chrono::steady_clock::now();
    const ExactHullResult code = BuildExactHull(request, output);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    switch (code) {
        case EXACT_HULL_POLYTOPE:
        // A flat input counts as success here, with one polygon or its triangles as the faces,
        // while the ordinary hull reports it as spanning no solid.
        case EXACT_HULL_POLYGON:
            break;
        case EXACT_HULL_SEGMENT:
            // The message reads the vertex numbers from the output, so it is put together before
            // the output is freed.
            result.failure = "every point lies on one line: the exact hull is the segment between vertices " +
                             std::to_string(output.mVertexIndex[0]) + " and " + std::to_string(output.mVertexIndex[1]);
            FreeExactHull(output);
            return result;
        case EXACT_HULL_POINT:
            result.failure = "every point is the same point: the exact hull is that point";
            FreeExactHull(output);
            return result;
        default:
            result.failure = "the exact hull failed";
            return result;
    }
    result.ok = true;
    TakeFaces(result, settings.polygons, output.mVertexData, output.mVertexCount, output.mIndexData, output.mIndexCount,
              output.mFaceCount);
    FreeExactHull(output);
    return result;
}

// Tests the causes from the cheapest to the dearest, and each test relies on the earlier ones: the
// clean-up sees only finite points, and the last sentence is what remains when nothing else fits.
// It may build a second hull, so it is meant for the failure path only.
std::string DescribeHullFailure(const HullRequest& request) {
    if (request.mPointCount == 0 || request.mPoints == nullptr) return "the mesh has no vertices";
    // The stride is in bytes, so the walk uses a byte pointer and reads three doubles at each
    // stop.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(request.mPoints);
    for (uint32_t i = 0; i < request.mPointCount; ++i, at += request.mPointStride) {
        const double* p = reinterpret_cast<const double*>(at);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return "a vertex has a coordinate that is not a finite number";
    }
    const bool skin = (request.mFlags & HULL_SKIN_WIDTH) != 0;
    if (skin && !std::isfinite(request.mSkinWidth)) return "the skin width is not a finite number";

    // What the clean-up keeps: a box for a cloud without volume, else the merged points.
    std::vector<Vector3> kept(request.mPointCount > 8 ? request.mPointCount : 8);
    uint32_t keptCount = 0;
    Vector3 scale;
    // The clean-up can return more points than it was given, since a box has eight corners; that
    // is why the buffer has room for at least eight.
    HullBuilder().CleanPoints(request.mPointCount, request.mPoints, request.mPointStride, keptCount, kept.data(),
                              request.mMergeEpsilon, &scale);
    if (keptCount < 4) {
        const std::string left = std::to_string(keptCount);
        // Tells a mesh that was too small from the start from one that merging reduced: 3 points
        // get the first message, 100 points merged to 2 get the second.
        if (request.mPointCount < 4) return "the mesh has only " + left + " vertices; a hull needs four that span a solid";
        return "merging the points closer than the merge epsilon leaves only " + left +
               "; a hull needs four that span a solid";
    }
    // The carve starts from the plain hull: if that one exists, the carve failed.
    if (skin && request.mSkinWidth > 0.0) {
        // Only the flag is cleared; points, epsilon and vertex limit stay the same, so a success
        // here leaves the skin width as the difference.
        HullRequest plain = request;
        plain.mFlags &= ~static_cast<uint32_t>(HULL_SKIN_WIDTH);
        HullOutput output;
        if (HullBuilder().BuildHull(plain, output) == HULL_OK) {
            // Only the fact that this hull exists matters, so its buffers are freed unread.
            std::free(output.mVertexData);
            std::free(output.mIndexData);
            return "the hull inflated by the skin width does not fit the range of double-precision numbers";
        }
    }
    return "the points span no solid: after merging they lie in one plane or on one line, to within rounding";
}

}  // namespace hullsmith

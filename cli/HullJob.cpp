/*
 * Turns the tool's settings into a hull request and runs one mesh through the hull library.
 * RequestFor is called once per run; RunHullJob copies that request for each mesh, fills in the
 * mesh's points and times the call. The library's raw arrays are then unpacked into vectors, so
 * the result stands apart from the library's memory.
 */
#include "cli/HullJob.h"

#include <chrono>
#include <cstdlib>

namespace hullsmith {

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

// On a failed call the result goes back with ok false and the time set, and its vectors empty. The
// request points into points, which must stay unchanged during the call.
HullJobResult RunHullJob(const HullRequest& baseRequest, const std::vector<double>& points) {
    HullJobResult result;
    HullRequest request = baseRequest;
    request.mPointCount = static_cast<uint32_t>(points.size() / 3);
    request.mPoints = points.data();
    request.mPointStride = 3 * sizeof(double);

    // Cleared before each call, as the plug-in's run does.
    HullOutput output;
    output.mPolygons = true;
    const auto start = std::chrono::steady_clock::now();
    const HullResultCode code = HullBuilder().BuildHull(request, output);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != HULL_OK) return result;

    result.ok = true;
    result.polygons = output.mPolygons;
    result.vertices.assign(output.mVertexData, output.mVertexData + 3 * static_cast<size_t>(output.mVertexCount));
    // The layout is chosen by what output says after the call, not by the request's flags.
    if (output.mPolygons) {
        // Each face: its vertex count, then that many vertex numbers.
        uint32_t at = 0;
        for (uint32_t f = 0; f < output.mFaceCount && at < output.mIndexCount; ++f) {
            const uint32_t size = output.mIndexData[at++];
            // Compared with what is left, since at + size could wrap in 32 bits. With 10 indices
            // and at 8, a size of 3 exceeds the remaining 2 and ends the loop.
            if (size > output.mIndexCount - at) break;
            result.faceSizes.push_back(size);
            result.faceIndices.insert(result.faceIndices.end(), output.mIndexData + at, output.mIndexData + at + size);
            at += size;
        }
    } else {
        result.faceSizes.assign(output.mFaceCount, 3);
        result.faceIndices.assign(output.mIndexData, output.mIndexData + 3 * static_cast<size_t>(output.mFaceCount));
    }
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return result;
}

}  // namespace hullsmith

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
    if (output.mPolygons) {
        // Each face: its vertex count, then that many vertex numbers.
        uint32_t at = 0;
        for (uint32_t f = 0; f < output.mFaceCount && at < output.mIndexCount; ++f) {
            const uint32_t size = output.mIndexData[at++];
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

HullJobResult RunExactHullJob(const ToolSettings& settings, const std::vector<double>& points, std::string& failure) {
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
        case EXACT_HULL_POLYGON:
            break;
        case EXACT_HULL_SEGMENT:
            failure = "every point lies on one line: the exact hull is the segment between vertices " +
                      std::to_string(output.mVertexIndex[0]) + " and " + std::to_string(output.mVertexIndex[1]);
            FreeExactHull(output);
            return result;
        case EXACT_HULL_POINT:
            failure = "every point is the same point: the exact hull is that point";
            FreeExactHull(output);
            return result;
        default:
            failure = "the exact hull failed";
            return result;
    }
    result.ok = true;
    result.polygons = settings.polygons;
    result.vertices.assign(output.mVertexData, output.mVertexData + 3 * static_cast<size_t>(output.mVertexCount));
    if (settings.polygons) {
        uint32_t at = 0;
        for (uint32_t f = 0; f < output.mFaceCount; ++f) {
            const uint32_t size = output.mIndexData[at++];
            result.faceSizes.push_back(size);
            result.faceIndices.insert(result.faceIndices.end(), output.mIndexData + at, output.mIndexData + at + size);
            at += size;
        }
    } else {
        result.faceSizes.assign(output.mFaceCount, 3);
        result.faceIndices.assign(output.mIndexData, output.mIndexData + 3 * static_cast<size_t>(output.mFaceCount));
    }
    FreeExactHull(output);
    return result;
}

}  // namespace hullsmith

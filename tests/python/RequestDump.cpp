// One BuildHull request from the command line, its output written raw, for
// the Python module's tests to compare with its arrays byte for byte.
//
//   hull_request_dump POINTS OUT FLAGS MERGE_EPSILON SKIN_WIDTH MAX_VERTICES
//
// POINTS: n x 3 doubles, native byte order. OUT: vertex count and face count
// (uint32 each), the vertex doubles, the index list, the vertex sources
// (int32). Exit 1 when the library finds no hull, 2 for bad arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hullsmith/HullBuilder.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: hull_request_dump POINTS OUT FLAGS MERGE_EPSILON SKIN_WIDTH MAX_VERTICES\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 2;
    std::vector<double> xyz;
    double buffer[3 * 1024];
    size_t got;
    while ((got = std::fread(buffer, sizeof(double), 3 * 1024, in)) > 0) xyz.insert(xyz.end(), buffer, buffer + got);
    std::fclose(in);

    hullsmith::HullRequest request;
    request.mFlags = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    request.mPointCount = static_cast<uint32_t>(xyz.size() / 3);
    request.mPoints = xyz.data();
    request.mPointStride = 24;
    request.mMergeEpsilon = std::strtod(argv[4], nullptr);
    request.mSkinWidth = std::strtod(argv[5], nullptr);
    request.mMaxVertices = static_cast<int32_t>(std::strtol(argv[6], nullptr, 10));
    hullsmith::HullOutput output;
    hullsmith::HullVertexSources sources;
    if (hullsmith::HullBuilder().BuildHull(request, output, sources) != hullsmith::HULL_OK) return 1;

    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 2;
    const uint32_t counts[2] = {output.mVertexCount, output.mFaceCount};
    bool ok = std::fwrite(counts, sizeof counts, 1, out) == 1;
    ok = ok && std::fwrite(output.mVertexData, sizeof(double), 3 * size_t{output.mVertexCount}, out) ==
                   3 * size_t{output.mVertexCount};
    ok = ok && std::fwrite(output.mIndexData, sizeof(uint32_t), output.mIndexCount, out) == output.mIndexCount;
    ok = ok && std::fwrite(sources.mInputIndices, sizeof(int32_t), output.mVertexCount, out) == output.mVertexCount;
    ok = std::fclose(out) == 0 && ok;
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    std::free(sources.mInputIndices);
    return ok ? 0 : 2;
}

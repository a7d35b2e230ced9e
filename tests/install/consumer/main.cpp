// Hulls the cube corners with an interior point through the installed
// forwarding header and library, and runs the other two methods through the
// new header (methods.cpp); exits 0 only for the expected 8 vertices and 12
// triangles and the expected clean-up and compaction.
#include <hull/HullBuilder.h>

#include <cstdio>
#include <cstdlib>

bool CleanAndCompactWork();

int main() {
    double points[9][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1},
                           {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0.5, 0.5, 0.5}};
    hullsmith::HullRequest request;
    request.mFlags = hullsmith::HULL_TRIANGLES;
    request.mPointCount = 9;
    request.mPoints = &points[0][0];
    request.mPointStride = sizeof(points[0]);
    hullsmith::HullOutput output;
    if (hullsmith::HullBuilder().BuildHull(request, output) != hullsmith::HULL_OK) return 1;
    std::printf("%u vertices, %u triangles\n", output.mVertexCount, output.mFaceCount);
    const bool ok = output.mVertexCount == 8 && output.mFaceCount == 12;
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return ok && CleanAndCompactWork() ? 0 : 1;
}

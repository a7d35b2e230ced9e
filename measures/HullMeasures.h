// What a user asks of a hull besides its mesh: volume, surface area, centre
// of mass, inertia, and how far the input lies outside it. Shared by the
// command-line tool's report and the Python module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hullsmith {

// A closed surface: vertexCount vertices (x, y, z each) and faceCount faces,
// each of faceSizes[f] vertex numbers (3 each when faceSizes is null), in
// either winding: the orientation is taken from the sign of the volume.
struct SurfaceView {
    const double* vertices = nullptr;
    size_t vertexCount = 0;
    const uint32_t* faceSizes = nullptr;
    const uint32_t* indices = nullptr;
    size_t faceCount = 0;
};

// The solid bounded by the surface, of unit density.
struct MassProperties {
    double volume = 0.0;
    double surfaceArea = 0.0;
    double centroid[3] = {0.0, 0.0, 0.0};
    // The inertia tensor about the centroid: diagonal entries the moments
    // about the axes (y^2 + z^2 and so on), off-diagonal ones minus the
    // products of inertia.
    double inertia[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};

MassProperties MeasureSolid(const SurfaceView& surface);

// The largest Euclidean distance from one of the count points (x, y, z at
// stride bytes apart) to the surface's solid, over the points outside it; 0
// when every point is inside or on it. Most points are settled by the one
// face their direction from the hull's centre crosses; only the few whose
// bound could raise the maximum are measured against the faces near them.
double MaxOutsideDistance(const SurfaceView& surface, const double* points, size_t count, size_t stride);

struct HullMeasures : MassProperties {
    // The largest Euclidean distance from an input point to the hull, over
    // the points outside it; 0 when every point is inside or on it.
    double maxOutsideDistance = 0.0;
    uint64_t distinctInputs = 0;  // distinct input positions
};

// The tool's report of one hull: vertices x, y, z per hull vertex; faces as
// sizes and vertex numbers; points the input, x, y, z in turn. Without
// outside, the outside distance and the distinct count are left 0.
HullMeasures MeasureHull(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                         const std::vector<uint32_t>& faceIndices, const std::vector<double>& points,
                         bool outside = true);

// The number of distinct positions among count points (x, y, z in turn).
uint64_t CountDistinct(const double* points, size_t count);

}  // namespace hullsmith

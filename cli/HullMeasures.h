// What the report tells about a hull: its volume and surface area, and how
// far the input lies outside it.
#pragma once

#include <cstdint>
#include <vector>

namespace hullsmith {

struct HullMeasures {
    double volume = 0.0;
    double surfaceArea = 0.0;
    // The largest Euclidean distance from an input point to the hull, over
    // the points outside it; 0 when every point is inside or on it.
    double maxOutsideDistance = 0.0;
    uint64_t distinctInputs = 0;  // distinct input positions
};

// vertices: x, y, z per hull vertex; faces as sizes and vertex numbers, in
// either winding (the orientation is taken from the sign of the volume);
// points: the input, x, y, z in turn.
HullMeasures MeasureHull(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                         const std::vector<uint32_t>& faceIndices, const std::vector<double>& points,
                         bool measureOutside = true);

// The outside distance of an exact hull (closed, or one flat polygon), by
// exact orientation tests: 0 when every point is inside or on it; else (a
// fault) the rounded distance of MeasureHull, never below the smallest
// positive double.
double ExactOutsideDistance(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                            const std::vector<uint32_t>& faceIndices, const std::vector<double>& points);

}  // namespace hullsmith

// The outside distance of an exact hull, decided by exact tests.
#pragma once

#include <cstdint>
#include <vector>

namespace hullsmith {

// vertices: x, y, z per hull vertex; faces as sizes and vertex numbers (a
// closed hull in either winding, or one flat polygon or its triangles);
// points: the input, x, y, z in turn. 0 when every point is inside or on the
// hull by exact orientation tests; else (a fault) the rounded distance of
// MeasureHull, never below the smallest positive double.
double ExactOutsideDistance(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                            const std::vector<uint32_t>& faceIndices, const std::vector<double>& points);

}  // namespace hullsmith

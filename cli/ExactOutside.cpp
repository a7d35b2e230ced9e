/*
 * Answers with an exact yes or no first and measures a rounded distance only when some point lies
 * outside.
 */
#include "cli/ExactOutside.h"

#include <algorithm>
#include <limits>

#include "exact/InsideCheck.h"
#include "measures/HullMeasures.h"

namespace hullsmith {

double ExactOutsideDistance(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                            const std::vector<uint32_t>& faceIndices, const std::vector<double>& points) {
    if (exact::EveryPointInsideOrOn(vertices.data(), vertices.size() / 3, faceSizes.data(), faceIndices.data(),
                                    faceSizes.size(), points.data(), points.size() / 3, 3 * sizeof(double)))
        return 0.0;
    // The rounded distance of a point barely outside can come out as 0; the floor keeps 0 reserved
    // for the exact answer "inside or on".
    return std::max(MeasureHull(vertices, faceSizes, faceIndices, points).maxOutsideDistance,
                    std::numeric_limits<double>::denorm_min());
}

}  // namespace hullsmith

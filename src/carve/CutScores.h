// The cut score of every plane against one polytope, the planes side by side.
#pragma once

#include "base/Columns.h"
#include "base/Vector3.h"
#include "carve/Polytope.h"

namespace hullsmith {

// The planes' components in columns, made once for any number of polytopes.
class CutScorer {
public:
    CutScorer(const Plane* planes, int planeCount);
    CutScorer(const CutScorer&) = delete;
    CutScorer& operator=(const CutScorer&) = delete;

    // Each plane's score, by plane number (the caller's to change; valid
    // until the next call): with
    // high and low the greatest and least signed distance Dot(normal, v) +
    // dist over the polytope's vertices, each floored at 0, high / (high -
    // low), or high itself when high - low is below gPlaneTestEpsilon. A
    // distance that is not a number counts for neither extreme.
    double* Score(const Polytope& polytope);

private:
    int mPadded = 0;
    Columns mStorage;  // x, y, z, dist and score columns of mPadded each
};

}  // namespace hullsmith

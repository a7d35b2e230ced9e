// The two growths' shared pieces: the plain growth, which GrowHull runs on
// the plain paths, and the end both share.
#pragma once

#include <cstdint>

#include "base/Vector3.h"

namespace hullsmith {

struct Tetrahedron;

namespace growth {

// Single-precision literals widened to double.
constexpr double kStartTilt1 = double(0.01f);
constexpr double kStartTilt2 = double(0.02f);
constexpr double kToleranceScale = double(0.001f);
constexpr double kAboveScale = double(0.01f);
constexpr double kSliverScale = double(0.1f);
constexpr int kNoLimit = 1000000000;

// GrowHull with every step the straightforward one: plain extreme-point
// scans and cone tests, every triangle read from the table, no point tree,
// no kept planes, no pruning. Same contract and same answer as GrowHull;
// a vertexLimit of 0 has already become no limit.
int PlainGrowHull(const Vector3* points, int count, int vertexLimit);

// The start tetrahedron's four triangles in the empty table, each wired to
// its three neighbours (slots 0 to 3).
void CreateStartTriangles(const Tetrahedron& tet);

// The end of a growth: checks the grown mesh and rebuilds it from the
// vertices when it is folded or torn (see GrowHull). converged: the growth
// ran out of points rising above epsilon. Returns GrowHull's answer.
int FinishGrowth(const Vector3* points, int count, const uint8_t* isVertex, bool converged, int vertexLimit,
                 double epsilon);

}  // namespace growth
}  // namespace hullsmith

// The exact convex hull of a point cloud, by the library's own exact
// orientation tests (Predicates.h).
//
// Contract:
// - Input: count points of three doubles, the first at points, each next one
//   strideBytes further on (at least 24). The doubles are used as given:
//   nothing is merged, rounded or rescaled.
// - Fails (kNonFinite) when a coordinate is infinite or NaN, and (kNoPoints)
//   for no points or a null array; the result is then left empty. A result
//   passed again is emptied first and keeps its storage (no allocation for
//   hulls that fit it).
// - vertices: the input indices of the extreme points, ascending: exactly the
//   points that are not in the convex hull of the others. Points on a face or
//   an edge are not vertices. Of identical points only the lowest index
//   stands for them.
// - shape tells what the cloud spans:
//     kPoint    every point identical: one vertex, no faces;
//     kSegment  all points on one line: its two end points, no faces;
//     kPolygon  all points in one plane: the convex polygon's corners, as one
//               face wound counter-clockwise seen from the side the plane's
//               normal points to, the normal having a positive z component
//               (positive y when the plane contains the z direction,
//               positive x when it contains the y and z directions);
//     kPolytope a hull with volume: its facets, closed and wound
//               counter-clockwise seen from outside.
// - Faces (the facets, every maximal coplanar set merged): face f has the
//   vertex indices faceVertices[faceStart[f]] .. faceVertices[faceStart[f + 1]
//   - 1], only corners (no three consecutive collinear), starting at its
//   lowest index; faces are sorted by their index sequences. planes has four
//   doubles per face, (nx, ny, nz, d) with n of unit length pointing outside
//   (for kPolygon along the normal above) and n . x + d = 0 on the plane;
//   the plane is rounded, every decision above is exact.
// - triangles: when asked for, each face fanned from its first vertex, in
//   face order, three indices each, wound as the face.
// - Deterministic: the result depends only on the points, not on their
//   order of processing; the same input gives the same bits on every build.
// - Thread-safe: no shared state; compute any number of hulls at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hullsmith {
namespace exact {

enum class HullShape : uint8_t { kNone, kPoint, kSegment, kPolygon, kPolytope };

enum class ExactStatus : uint8_t { kOk, kNoPoints, kNonFinite };

struct ExactHull {
    HullShape shape = HullShape::kNone;
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> faceStart;  // face count + 1 entries (empty without faces)
    std::vector<uint32_t> faceVertices;
    std::vector<double> planes;
    std::vector<uint32_t> triangles;

    uint32_t FaceCount() const { return faceStart.empty() ? 0 : static_cast<uint32_t>(faceStart.size() - 1); }
};

ExactStatus ComputeExactHull(const double* points, size_t count, size_t strideBytes, ExactHull& out,
                             bool wantTriangles = true);

}  // namespace exact
}  // namespace hullsmith

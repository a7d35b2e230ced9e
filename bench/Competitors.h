// The hulls the benchmark measures HullSmith against.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct HullSize {
    uint32_t vertices = 0;
    uint32_t faces = 0;
    bool ok = false;
};

// Qhull (libqhull_r) on count points with the given options, e.g. "Qt" or "Qt TA252".
HullSize QhullHull(const std::vector<double>& xyz, const char* options);

// CGAL convex_hull_3 into a Surface_mesh (exact predicates, inexact constructions).
HullSize CgalHull(const std::vector<double>& xyz);

// The coordinates of CGAL's hull vertices, x, y, z each, sorted as triples.
std::vector<double> CgalHullVertices(const std::vector<double>& xyz);

}  // namespace bench

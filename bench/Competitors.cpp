/*
 * Runs Qhull and CGAL on a flat x, y, z array and reduces each hull to its counts, or for CGAL
 * also to a sorted vertex list. Qhull works on the array in place, while CGAL first needs it
 * copied into its own point type, so a timed CGAL run includes that copy. Each call builds and
 * drops its own hull; only the error sink is shared between calls.
 */
#include "Competitors.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/convex_hull_3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace bench {

namespace {
// Qhull explains its failures (a flat model, say) at length; the table shows them as failures.
FILE* QuietErrors() {
    // Opened on the first call and kept for the whole process, so repeated runs reuse one handle.
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink != nullptr ? sink : stderr;
}
}  // namespace

HullSize QhullHull(const std::vector<double>& xyz, const char* options) {
    HullSize size;
    qhT context;
    qhT* qh = &context;
    QHULL_LIB_CHECK
    qh_zero(qh, QuietErrors());
    // Qhull expects its command string to begin with "qhull ", so the options cannot be passed
    // alone.
    std::string command = std::string("qhull ") + options;
    const int count = static_cast<int>(xyz.size() / 3);
    // Qhull only reads the points (ismalloc false), so the cast is safe.
    const int code = qh_new_qhull(qh, 3, count, const_cast<coordT*>(xyz.data()), False,
                                  const_cast<char*>(command.c_str()), nullptr, QuietErrors());
    if (code == 0) {
        size.ok = true;
        size.vertices = static_cast<uint32_t>(qh->num_vertices);
        size.faces = static_cast<uint32_t>(qh->num_facets);
    }
    // Runs after failures too, and only once the counts are copied out. This call frees the long
    // memory blocks; the short ones go with qh_memfreeshort, which must come last.
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    return size;
}

HullSize CgalHull(const std::vector<double>& xyz) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    std::vector<Point> points;
    points.reserve(xyz.size() / 3);
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) points.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2]);
    CGAL::Surface_mesh<Point> mesh;
    CGAL::convex_hull_3(points.begin(), points.end(), mesh);
    HullSize size;
    size.ok = true;
    size.vertices = static_cast<uint32_t>(mesh.number_of_vertices());
    size.faces = static_cast<uint32_t>(mesh.number_of_faces());
    return size;
}

std::vector<double> CgalHullVertices(const std::vector<double>& xyz) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Point = Kernel::Point_3;
    std::vector<Point> points;
    points.reserve(xyz.size() / 3);
    for (size_t i = 0; i + 2 < xyz.size(); i += 3) points.emplace_back(xyz[i], xyz[i + 1], xyz[i + 2]);
    CGAL::Surface_mesh<Point> mesh;
    CGAL::convex_hull_3(points.begin(), points.end(), mesh);
    std::vector<std::array<double, 3>> triples;
    for (const auto v : mesh.vertices()) {
        const Point& p = mesh.point(v);
        triples.push_back({p.x(), p.y(), p.z()});
    }
    // Mesh order is arbitrary, so sorting makes the list comparable with another hull's; it also
    // brings equal triples together, which std::unique needs.
    std::sort(triples.begin(), triples.end());
    triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
    std::vector<double> out;
    for (const auto& t : triples) out.insert(out.end(), t.begin(), t.end());
    return out;
}

}  // namespace bench

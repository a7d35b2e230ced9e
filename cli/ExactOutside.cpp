#include "cli/ExactOutside.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "exact/Predicates.h"
#include "measures/HullMeasures.h"

namespace hullsmith {

double ExactOutsideDistance(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                            const std::vector<uint32_t>& faceIndices, const std::vector<double>& points) {
    const size_t vertexCount = vertices.size() / 3;
    auto at = [&](uint32_t i) { return vertices.data() + 3 * static_cast<size_t>(i); };
    struct Plane {
        exact::PlaneTest test;
        int inside;  // the sign of the hull's side
    };
    std::vector<Plane> planes;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;  // directed edge: +1, its reverse: -1
    size_t first = 0;
    for (const uint32_t size : faceSizes) {
        const uint32_t* face = faceIndices.data() + first;
        first += size;
        Plane plane;
        plane.test.Set(at(face[0]), at(face[1]), at(face[2]));
        plane.inside = 0;
        for (uint32_t v = 0; v < vertexCount && plane.inside == 0; ++v) plane.inside = plane.test.Sign(at(v));
        planes.push_back(plane);
        for (uint32_t k = 0; k < size; ++k) {
            const uint32_t a = face[k], b = face[(k + 1) % size];
            if (a < b) ++edges[{a, b}]; else --edges[{b, a}];
        }
    }
    // A flat hull: its rim is the edges without a reverse; a point is in it
    // when it is in the plane and on the inner side of every rim edge, in a
    // projection that keeps the plane's orientation.
    const bool flat = !planes.empty() && planes[0].inside == 0;
    int u = 0, v = 1, turn = 0;
    if (flat) {
        const double* a = planes[0].test.a;
        const double* b = planes[0].test.b;
        const double* c = planes[0].test.c;
        for (const int drop : {2, 1, 0}) {
            u = (drop + 1) % 3;
            v = (drop + 2) % 3;
            turn = exact::Orient2d(a, b, c, u, v);
            if (turn != 0) break;
        }
    }
    std::vector<std::array<double, 3>> corners(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) corners[i] = {at(i)[0] + 0.0, at(i)[1] + 0.0, at(i)[2] + 0.0};
    std::sort(corners.begin(), corners.end());
    bool outside = false;
    for (size_t p = 0; p + 2 < points.size() && !outside; p += 3) {
        const double* q = points.data() + p;
        // A hull vertex is on the hull: its faces hold it.
        const std::array<double, 3> key = {q[0] + 0.0, q[1] + 0.0, q[2] + 0.0};
        if (std::binary_search(corners.begin(), corners.end(), key)) continue;
        if (flat) {
            outside = planes[0].test.Sign(q) != 0;
            for (const auto& e : edges) {
                if (outside || e.second == 0) continue;
                const uint32_t from = e.second > 0 ? e.first.first : e.first.second;
                const uint32_t to = e.second > 0 ? e.first.second : e.first.first;
                outside = turn * exact::Orient2d(at(from), at(to), q, u, v) < 0;
            }
        } else {
            for (size_t f = 0; f < planes.size() && !outside; ++f)
                outside = planes[f].test.Sign(q) * planes[f].inside < 0;
        }
    }
    if (!outside) return 0.0;
    return std::max(MeasureHull(vertices, faceSizes, faceIndices, points).maxOutsideDistance,
                    std::numeric_limits<double>::denorm_min());
}

}  // namespace hullsmith

#include "measures/HullMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "measures/MeasureGeometry.h"

namespace hullsmith {

namespace {

using namespace measures;

V3 VertexOf(const SurfaceView& s, uint32_t i) {
    return {s.vertices[3 * i], s.vertices[3 * i + 1], s.vertices[3 * i + 2]};
}

V3 VertexMean(const SurfaceView& s) {
    V3 sum = {0, 0, 0};
    for (size_t i = 0; i < s.vertexCount; ++i) sum = sum + VertexOf(s, static_cast<uint32_t>(i));
    return s.vertexCount > 0 ? sum * (1.0 / static_cast<double>(s.vertexCount)) : sum;
}

}  // namespace

MassProperties MeasureSolid(const SurfaceView& surface) {
    MassProperties m;
    // Tetrahedra from a point near the middle keep the terms small.
    const V3 o = VertexMean(surface);
    // In units of a power of two near the hull's size about o (exact), so
    // that the cubes and fifth powers below neither overflow nor vanish
    // before the results are scaled back.
    double largest = 0.0;
    for (size_t i = 0; i < surface.vertexCount; ++i) {
        const V3 d = VertexOf(surface, static_cast<uint32_t>(i)) - o;
        largest = std::max({largest, std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    }
    const double unit = UnitFor(largest);
    const double length = 1.0 / unit;
    double volume6 = 0.0;
    V3 moment = {0, 0, 0};  // sum of 6 V times (a + b + c), the tetrahedra's first moments times 24
    double second[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // sum of 6 V (sum v v^T + s s^T)
    ForEachTriangle(surface, [&](uint32_t ia, uint32_t ib, uint32_t ic) {
        const V3 a = (VertexOf(surface, ia) - o) * unit, b = (VertexOf(surface, ib) - o) * unit,
                 c = (VertexOf(surface, ic) - o) * unit;
        m.surfaceArea += 0.5 * Length(Cross(b - a, c - a));
        const double v6 = Dot(a, Cross(b, c));
        volume6 += v6;
        const V3 s = a + b + c;
        moment = moment + s * v6;
        const double* pa = &a.x;
        const double* pb = &b.x;
        const double* pc = &c.x;
        const double* ps = &s.x;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                second[i][j] += v6 * (pa[i] * pa[j] + pb[i] * pb[j] + pc[i] * pc[j] + ps[i] * ps[j]);
    });
    m.surfaceArea = m.surfaceArea * length * length;
    if (volume6 == 0.0) {
        m.centroid[0] = o.x;
        m.centroid[1] = o.y;
        m.centroid[2] = o.z;
        return m;
    }
    // Either winding: the signs of all the sums flip together.
    const double volume = std::fabs(volume6) / 6.0;
    const double sign = volume6 < 0 ? -1.0 : 1.0;
    m.volume = volume * length * length * length;
    const V3 g = moment * (1.0 / (4.0 * volume6));  // centroid relative to o
    m.centroid[0] = o.x + g.x * length;
    m.centroid[1] = o.y + g.y * length;
    m.centroid[2] = o.z + g.z * length;
    // Integral of x x^T over the solid about o is the sum over tetrahedra of
    // V / 20 (sum v v^T + s s^T); about the centroid, minus volume g g^T.
    const double* pg = &g.x;
    double c[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i][j] = sign * second[i][j] / 120.0 - volume * pg[i] * pg[j];
    const double trace = c[0][0] + c[1][1] + c[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.inertia[i][j] = ((i == j ? trace : 0.0) - c[i][j]) * length * length * length * length * length;
    return m;
}

uint64_t CountDistinct(const double* points, size_t count) {
    // Open addressing on the coordinates' bits, -0 taken as 0 (they are
    // equal positions); a table of twice the points at least.
    auto bits = [&](size_t i, int k) {
        const double v = points[3 * i + k] + 0.0;  // -0 + 0 is +0
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    const size_t mask = size - 1;
    std::vector<uint32_t> slots(size, 0);  // point number plus one, 0 when empty
    uint64_t distinct = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t x = bits(i, 0), y = bits(i, 1), z = bits(i, 2);
        uint64_t h = x * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29) ^ y) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 31) ^ z) * 0x165667B19E3779F9ull;
        size_t s = (h ^ (h >> 32)) & mask;
        for (;; s = (s + 1) & mask) {
            if (slots[s] == 0) {
                slots[s] = static_cast<uint32_t>(i + 1);
                ++distinct;
                break;
            }
            const size_t j = slots[s] - 1;
            if (bits(j, 0) == x && bits(j, 1) == y && bits(j, 2) == z) break;
        }
    }
    return distinct;
}

HullMeasures MeasureHull(const std::vector<double>& vertices, const std::vector<uint32_t>& faceSizes,
                         const std::vector<uint32_t>& faceIndices, const std::vector<double>& points, bool outside) {
    HullMeasures measures;
    SurfaceView surface;
    surface.vertices = vertices.data();
    surface.vertexCount = vertices.size() / 3;
    surface.faceSizes = faceSizes.data();
    surface.indices = faceIndices.data();
    surface.faceCount = faceSizes.size();
    static_cast<MassProperties&>(measures) = MeasureSolid(surface);
    if (outside) {
        measures.distinctInputs = CountDistinct(points.data(), points.size() / 3);
        measures.maxOutsideDistance = MaxOutsideDistance(surface, points.data(), points.size() / 3, 3 * sizeof(double));
    }
    return measures;
}

}  // namespace hullsmith

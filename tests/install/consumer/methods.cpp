// CleanPoints and CompactVertices through the installed header (their
// Vector3 comes with it), and the C++ layer.
#include <hullsmith/HullBuilder.h>
#include <hullsmith/hullsmith.hpp>

#include <cstdint>
#include <vector>

bool CleanAndCompactWork() {
    // Two points within the merge epsilon of each other, and a third.
    const double xyz[9] = {0, 0, 0, 1e-9, 0, 0, 1, 1, 1};
    hullsmith::Vector3 kept[8];
    hullsmith::Vector3 scale;
    uint32_t keptCount = 0;
    if (!hullsmith::HullBuilder().CleanPoints(3, xyz, 24, keptCount, kept, 0.001, &scale)) return false;
    if (keptCount == 0 || keptCount > 8) return false;

    // Vertex 1 unused: it goes, and the indices follow.
    const hullsmith::Vector3 vertices[3] = {{0, 0, 0}, {5, 5, 5}, {1, 0, 0}};
    hullsmith::Vector3 out[3];
    uint32_t indices[3] = {2, 0, 2};
    uint32_t newCount = 0;
    hullsmith::HullBuilder().CompactVertices(vertices, 3, out, newCount, indices, 3);
    if (!(newCount == 2 && indices[0] == 0 && indices[1] == 1 && indices[2] == 0 && out[0].x == 1 && out[1].x == 0)) {
        return false;
    }

    struct Corner {
        float x, y, z;
    };
    std::vector<Corner> cube;
    for (int i = 0; i < 8; ++i) cube.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
    const std::optional<hullsmith::Hull> hull = hullsmith::MakeHull(cube);
    return hull && hull->VertexCount() == 8 && hull->FaceCount() == 12;
}

// Expected hulls for the tool's tests: BuildHull called directly with the
// plug-in's request values, and hulls read back from files through Assimp.
#pragma once

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/ObjPositions.h"
#include "hullsmith/HullBuilder.h"

namespace hullsmith::testing {

using Position = std::array<float, 3>;
using Triangle = std::array<Position, 3>;

// The same triangle starting at its smallest corner, winding kept.
inline Triangle Rotated(Triangle t) {
    const size_t first = static_cast<size_t>(std::min_element(t.begin(), t.end()) - t.begin());
    std::rotate(t.begin(), t.begin() + first, t.end());
    return t;
}

struct ExpectedHull {
    bool ok = false;
    std::vector<double> vertices;
    std::vector<Triangle> triangles;  // sorted, each Rotated, in float as the files hold them
};

// The call the plug-in makes for a mesh: triangles with the skin width
// applied, merge epsilon 0.001f, vertex limit 256 unless given.
inline ExpectedHull PluginHull(const std::vector<double>& points, int32_t maxVertices = 256, double skinWidth = 0.0,
                               bool reverse = false) {
    HullRequest request;
    request.mFlags = 5 | (reverse ? HULL_REVERSE_ORDER : 0u);
    request.mMergeEpsilon = 0.0010000000474974513;
    request.mSkinWidth = skinWidth;
    request.mMaxVertices = maxVertices;
    request.mPointCount = static_cast<uint32_t>(points.size() / 3);
    request.mPoints = points.data();
    request.mPointStride = 24;
    HullOutput output;
    ExpectedHull hull;
    if (HullBuilder().BuildHull(request, output) != HULL_OK) return hull;
    hull.ok = true;
    hull.vertices.assign(output.mVertexData, output.mVertexData + 3 * output.mVertexCount);
    auto corner = [&](uint32_t i) {
        return Position{static_cast<float>(output.mVertexData[3 * i]), static_cast<float>(output.mVertexData[3 * i + 1]),
                        static_cast<float>(output.mVertexData[3 * i + 2])};
    };
    for (uint32_t f = 0; f < output.mFaceCount; ++f)
        hull.triangles.push_back(Rotated({corner(output.mIndexData[3 * f]), corner(output.mIndexData[3 * f + 1]),
                                          corner(output.mIndexData[3 * f + 2])}));
    std::sort(hull.triangles.begin(), hull.triangles.end());
    std::free(output.mVertexData);
    std::free(output.mIndexData);
    return hull;
}

// Reads a model as the tool does: Assimp's OBJ numbers are not correctly
// rounded, so an OBJ file's positions are read again exactly.
inline const aiScene* ReadModel(Assimp::Importer& importer, const std::string& path) {
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene != nullptr && path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0) {
        std::vector<std::vector<long>> numbers;
        ReadObjPositionsExactly(path, *const_cast<aiScene*>(scene), numbers);
    }
    return scene;
}

inline std::vector<Triangle> TrianglesOf(const aiMesh* mesh) {
    std::vector<Triangle> triangles;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3) continue;
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const aiVector3D& v = mesh->mVertices[face.mIndices[k]];
            t[k] = {v.x, v.y, v.z};
        }
        triangles.push_back(Rotated(t));
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

inline std::vector<double> PointsOf(const aiMesh* mesh) {
    std::vector<double> points;
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        points.push_back(mesh->mVertices[v].x);
        points.push_back(mesh->mVertices[v].y);
        points.push_back(mesh->mVertices[v].z);
    }
    return points;
}

inline const aiMesh* MeshNamed(const aiScene* scene, const std::string& name) {
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        if (name == scene->mMeshes[i]->mName.C_Str()) return scene->mMeshes[i];
    return nullptr;
}

// A deterministic cloud: points in a squashed ball with fractional
// coordinates that no float holds exactly.
inline std::vector<double> LumpyCloud(int count) {
    std::vector<double> points;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
    };
    while (static_cast<int>(points.size()) < 3 * count) {
        const double x = 2 * next() - 1, y = 2 * next() - 1, z = 2 * next() - 1;
        if (x * x + y * y + z * z > 1) continue;
        points.push_back(3.1 + 2.7 * x);
        points.push_back(-1.3 + 1.1 * y);
        points.push_back(0.7 + 1.9 * z);
    }
    return points;
}

}  // namespace hullsmith::testing

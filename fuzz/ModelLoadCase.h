// The command-line tool's model loading on one fuzz input: the first byte
// chooses the extension, the rest is the file. A load either fails with a
// classified error and a message, or yields meshes whose point lists hold
// whole points. Shared by the fuzzer and by the tests that replay its findings.
#pragma once

#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ModelIo.h"

namespace hullsmith {
namespace fuzzing {

// The formats the tool names first, then every other one Assimp reads, in
// Assimp's order.
inline std::vector<std::string> ModelExtensions() {
    std::vector<std::string> list = {"obj", "ply", "stl", "off", "gltf", "glb", "fbx", "dae", "3ds", "xyz"};
    std::string all;
    Assimp::Importer().GetExtensionList(all);  // "*.3ds;*.obj;..."
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(';', at);
        if (end == std::string::npos) end = all.size();
        std::string ext = all.substr(at, end - at);
        if (ext.rfind("*.", 0) == 0) ext = ext.substr(2);
        bool known = ext.empty();
        for (const std::string& e : list) known = known || e == ext;
        if (!known) list.push_back(ext);
        at = end + 1;
    }
    return list;
}

// Writes the input as a file in directory and loads it; empty when the
// outcome is sound. error receives the loading's error.
inline std::string CheckModelLoadCase(const uint8_t* data, size_t size, const std::string& directory,
                                      ToolError& error) {
    static const std::vector<std::string> extensions = ModelExtensions();
    error = ToolError();
    if (size == 0) return "";
    const std::string path = directory + "/model." + extensions[data[0] % extensions.size()];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot write " + path;
    const bool written = size == 1 || std::fwrite(data + 1, 1, size - 1, file) == size - 1;
    std::fclose(file);
    if (!written) return "cannot write " + path;

    std::string problem;
    {
        Model model;
        if (LoadModel(path, model, error)) {
            if (model.meshes.empty()) problem = "loaded without meshes";
            for (const SourceMesh& mesh : model.meshes) {
                if (mesh.points.size() % 3 != 0) problem = "a point list that holds no whole points";
                FirstNonFiniteVertex(mesh);
            }
        } else if (error.code == EXIT_OK || error.message.empty()) {
            problem = "a failed load without a classified error";
        }
    }
    std::remove(path.c_str());
    return problem;
}

}  // namespace fuzzing
}  // namespace hullsmith

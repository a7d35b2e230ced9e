// What the plug-in tests share: the loaded HullSmith.dll, models built
// through the host's model library, byte snapshots of meshes, and runs whose
// settings dialog is answered through window messages.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DialogAnswer.h"
#include "PlugInLoader.h"
#include "PlugInSlots.h"
#include "vlModelLib.h"

using Point = std::array<float, 3>;

// The plug-in object as the host's memory sees it: the dispatch pointer,
// then the fields of HullToolPlugIn in declaration order.
#pragma pack(push, 1)
struct PlugInFields {
    const void* dispatch;
    char mTitle[64];
    float mSkinWidth;
    int32_t mMaxVertices;
};
#pragma pack(pop)

PlugInFields ReadFields(PlugInObject* plugIn);

// The eight corners of the cube from lo to hi.
std::vector<Point> CubeCorners(float lo, float hi);

// Appends a mesh with these vertices; bit 0 of the first vertex's flags is
// set when selected. Returns the mesh's index.
int32_t AddMesh(vlModel* model, const char* name, const std::vector<Point>& points, bool selected);

// Everything of a mesh a run must leave alone: its 70-byte record and its
// vertex and triangle arrays.
struct MeshBytes {
    std::vector<uint8_t> record;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> triangles;
    bool operator==(const MeshBytes& other) const {
        return record == other.record && vertices == other.vertices && triangles == other.triangles;
    }
};
std::vector<MeshBytes> SnapshotMeshes(const vlModel* model);

std::string MeshName(const vlMesh* mesh);
Point VertexPosition(const vlMesh* mesh, int index);

// How a run's dialog is answered.
struct DialogScript {
    DialogPress press = DIALOG_PRESS_OK;
    const char* skinWidth = nullptr;    // null: leave the field as it opened
    const char* maxVertices = nullptr;
    const char* typedSkinWidth = nullptr;  // typed key by key over the field afterwards
    const char* typedMaxVertices = nullptr;
};

class PlugInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool through slot 3 with the dialog answered by script.
    int32_t Run(vlModel* model, const DialogScript& script = DialogScript());

    LoadedPlugIn mPlugIn{};
    vlModel* mModel = nullptr;
    DialogAnswer mAnswer{};  // of the last Run
};

// The tool run: the settings dialog, then one hull per selected mesh, each
// added to the model as a new mesh named after its source.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hullsmith/HullBuilder.h"
#include "plugin/HullOutputFloat.h"
#include "plugin/HullToolPlugIn.h"
#include "plugin/ModuleInstance.h"
#include "plugin/SettingsDialog.h"

namespace hullsmith {

namespace {

constexpr uint8_t kSelectedFlag = 1;
constexpr double kRunMergeEpsilon = double(0.001f);
constexpr size_t kMeshNameBufferSize = 256;

// The model's mesh array may move whenever a mesh is added: always look it up.
vlMesh* MeshAt(vlModel* model, int32_t index) { return model->meshes + index; }

bool IsSelected(const vlMesh* mesh) {
    // A mesh without vertices has no first vertex to carry the flag.
    return mesh->vertexCount != 0 && (mesh->vertices[0].flags & kSelectedFlag) != 0;
}

// "<name>_lod1". The host's name field is read only up to its end, even when
// it holds no terminating zero.
void FormatHullName(const vlMesh* source, char (&buffer)[kMeshNameBufferSize]) {
    const int length = static_cast<int>(strnlen(source->name, sizeof(source->name)));
    std::snprintf(buffer, sizeof(buffer), "%.*s_lod1", length, source->name);
}

void AddHullMesh(vlModel* model, int32_t sourceIndex, const HullOutput& output) {
    const int32_t index = vlModel_AddMesh(model);
    vlMesh* hullMesh = vlModel_GetMeshAt(model, index);
    char name[kMeshNameBufferSize];
    FormatHullName(MeshAt(model, sourceIndex), name);
    vlMesh_SetName(hullMesh, name);

    HullOutputFloat hull(output);
    std::free(output.mVertexData);
    std::free(output.mIndexData);

    // The hull's vertex numbers become the mesh's vertex indices: the mesh is
    // new, so its k-th vertex gets index k.
    for (uint32_t k = 0; k < hull.mVertexCount; ++k) {
        const int32_t v = vlMesh_AddVertex(hullMesh);
        vlVertex_SetVertex(vlMesh_GetVertexAt(hullMesh, v), hull.mVertexData + size_t{3} * k);
    }
    for (uint32_t f = 0; f < hull.mFaceCount && size_t{3} * f + 2 < hull.mIndexCount; ++f) {
        const uint32_t* entry = hull.mIndexData + size_t{3} * f;
        const uint16_t corners[3] = {static_cast<uint16_t>(entry[0]), static_cast<uint16_t>(entry[1]),
                                     static_cast<uint16_t>(entry[2])};
        const int32_t t = vlMesh_AddTriangle(hullMesh);
        vlTriangle_SetVertexIndices(vlMesh_GetTriangleAt(hullMesh, t), corners);
    }
}

}  // namespace

int32_t HullToolPlugIn::RunOnModel(vlModel* model) {
    if (!model) return -1;

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = 8;
    controls.dwICC = ICC_BAR_CLASSES | ICC_UPDOWN_CLASS;  // 0x14
    InitCommonControlsEx(&controls);

    mSkinWidth = 0.0f;
    mMaxVertices = 4096;
    gCurrentPlugIn = this;
    const INT_PTR answer =
        DialogBoxParamA(gModuleInstance, MAKEINTRESOURCEA(IDD_SETTINGS), nullptr, SettingsDialogProc, 0);
    gCurrentPlugIn = nullptr;
    if (answer != IDOK) return 0;

    HullRequest request;
    request.mFlags = HULL_TRIANGLES | HULL_SKIN_WIDTH;
    request.mMergeEpsilon = kRunMergeEpsilon;
    request.mSkinWidth = mSkinWidth;
    request.mMaxVertices = mMaxVertices;

    const int32_t meshCount = model->meshCount;
    for (int32_t i = 0; i < meshCount; ++i) {
        const vlMesh* source = MeshAt(model, i);
        if (!IsSelected(source)) continue;

        const uint16_t n = source->vertexCount;
        Vector3* points = static_cast<Vector3*>(std::malloc(sizeof(Vector3) * n));
        for (uint16_t j = 0; j < n; ++j) {
            float position[3];
            std::memcpy(position, source->vertices[j].position, sizeof(position));
            points[j] = Vector3{position[0], position[1], position[2]};
        }
        request.mPointCount = n;
        request.mPoints = &points[0].x;
        request.mPointStride = sizeof(Vector3);

        HullOutput output;
        output.mPolygons = true;
        output.mVertexCount = 0;
        output.mVertexData = nullptr;
        output.mFaceCount = 0;
        output.mIndexCount = 0;
        output.mIndexData = nullptr;
        const HullResultCode result = HullBuilder().BuildHull(request, output);
        std::free(points);
        if (result != HULL_OK) continue;

        AddHullMesh(model, i, output);
    }
    return 0;
}

}  // namespace hullsmith

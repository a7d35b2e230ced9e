/*
 * Builds the models the plug-in tests run on, copies out object and mesh state for comparison, and
 * drives a run from start to end. The fixture loads the library and creates a model before each
 * test, then gives both back afterwards. A run fills the shared answer record from a script, arms
 * it, calls the plug-in and disarms it, so what the dialog showed can be read from that record
 * until the next run.
 */
#include "PlugInTestSupport.h"

#include <cstring>

namespace {
constexpr int kSkinWidthField = 1001;
constexpr int kMaxVerticesField = 1003;
}  // namespace

// Returns a copy, so a snapshot taken before a run does not change with the object.
PlugInFields ReadFields(PlugInObject* plugIn) {
    PlugInFields fields;
    std::memcpy(&fields, plugIn, sizeof(fields));
    return fields;
}

std::vector<Point> CubeCorners(float lo, float hi) {
    std::vector<Point> corners;
    // Bits 0, 1 and 2 of i choose x, y and z: i = 5 gives (hi, lo, hi).
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo});
    return corners;
}

int32_t AddMesh(vlModel* model, const char* name, const std::vector<Point>& points, bool selected) {
    const int32_t index = vlModel_AddMesh(model);
    vlMesh* mesh = vlModel_GetMeshAt(model, index);
    vlMesh_SetName(mesh, name);
    for (const Point& p : points) {
        const int32_t v = vlMesh_AddVertex(mesh);
        vlVertex_SetVertex(vlMesh_GetVertexAt(mesh, v), p.data());
        // Flag bits other than the selection one are the host's; a run must not care.
        vlMesh_GetVertexAt(mesh, v)->flags = 0x80;
    }
    // Added with |=, so the first vertex ends up with 0x81. An empty mesh has no vertex to carry
    // the bit and stays unselected.
    if (!points.empty() && selected) mesh->vertices[0].flags |= 1;
    return index;
}

std::vector<MeshBytes> SnapshotMeshes(const vlModel* model) {
    std::vector<MeshBytes> meshes;
    for (int32_t i = 0; i < model->meshCount; ++i) {
        const vlMesh& mesh = model->meshes[i];
        MeshBytes bytes;
        const auto* record = reinterpret_cast<const uint8_t*>(&mesh);
        // The record includes the array pointers, so a snapshot also differs when an array was
        // moved with its contents unchanged.
        bytes.record.assign(record, record + sizeof(vlMesh));
        const auto* vertices = reinterpret_cast<const uint8_t*>(mesh.vertices);
        if (vertices) bytes.vertices.assign(vertices, vertices + sizeof(vlVertex) * mesh.vertexCount);
        const auto* triangles = reinterpret_cast<const uint8_t*>(mesh.triangles);
        if (triangles) bytes.triangles.assign(triangles, triangles + sizeof(vlTriangle) * mesh.triangleCount);
        meshes.push_back(bytes);
    }
    return meshes;
}

// The length is bounded by the field, so a name that fills it without a terminator is still read
// correctly.
std::string MeshName(const vlMesh* mesh) { return std::string(mesh->name, strnlen(mesh->name, sizeof(mesh->name))); }

Point VertexPosition(const vlMesh* mesh, int index) {
    Point p;
    std::memcpy(p.data(), mesh->vertices[index].position, sizeof(p));
    return p;
}

void PlugInTest::SetUp() {
    ASSERT_TRUE(LoadPlugIn("HullSmith.dll", &mPlugIn)) << "HullSmith.dll did not load or made no object";
    mModel = vlModel_Create();
}

void PlugInTest::TearDown() {
    DialogAnswerDisarm();
    // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no object.
    if (mPlugIn.object) UnloadPlugIn(&mPlugIn);
    vlModel_Release(mModel);
}

int32_t PlugInTest::Run(vlModel* model, const DialogScript& script) {
    // Clears what the previous run's dialog left, so an old answered flag or text cannot pass for
    // this run's.
    mAnswer = DialogAnswer{};
    mAnswer.caption = "HullSmith";
    mAnswer.fields[0].controlId = kSkinWidthField;
    mAnswer.fields[0].text = script.skinWidth;
    mAnswer.fields[1].controlId = kMaxVerticesField;
    mAnswer.fields[1].text = script.maxVertices;
    mAnswer.fields[0].typed = script.typedSkinWidth;
    mAnswer.fields[1].typed = script.typedMaxVertices;
    mAnswer.fieldCount = 2;
    mAnswer.press = script.press;
    // Must come before the run, which does not return until its dialog is dismissed. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(DialogAnswerArm(&mAnswer));
    const int32_t result = PlugInRunOnModel(mPlugIn.object, model);
    DialogAnswerDisarm();
    return result;
}

/* The host's model library: the model, mesh, vertex and triangle records and
 * the functions that grow a model. Plug-ins read the records in place and
 * change a model only through the functions.
 *
 * The records are packed and little-endian, with 32-bit pointers; the field
 * offsets below are a binary contract with every plug-in. */
#ifndef VL_MODEL_LIB_H
#define VL_MODEL_LIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VL_MODEL_LIB_BUILD)
#define VL_API __declspec(dllexport)
#elif defined(_WIN32)
#define VL_API __declspec(dllimport)
#else
#define VL_API
#endif
#define VL_CALL __cdecl

#define VL_MESH_NAME_SIZE 33  /* bytes 1..33 of a mesh record */

#pragma pack(push, 1)

typedef struct vlVertex {
    uint8_t flags;        /* bit 0 on a mesh's first vertex: the mesh is selected */
    float position[3];    /* x, y, z at offsets 1, 5, 9 */
    float uv[2];
    uint8_t reserved;
} vlVertex;

typedef struct vlTriangle {
    uint16_t vertexIndices[3];  /* counter-clockwise seen from outside */
    uint16_t flags;
} vlTriangle;

typedef struct vlMesh {
    uint8_t flags;
    char name[VL_MESH_NAME_SIZE];  /* zero-terminated when set through vlMesh_SetName */
    uint16_t vertexCount;
    uint16_t triangleCount;
    vlVertex* vertices;
    vlTriangle* triangles;
    uint16_t vertexCapacity;
    uint16_t triangleCapacity;
    uint8_t reserved[20];
} vlMesh;

typedef struct vlModel {
    int32_t meshCount;
    int32_t meshCapacity;
    vlMesh* meshes;
} vlModel;

#pragma pack(pop)

#ifdef __cplusplus
#define VL_STATIC_ASSERT static_assert
#else
#define VL_STATIC_ASSERT _Static_assert
#endif

#if defined(_WIN32) && !defined(_WIN64)
VL_STATIC_ASSERT(sizeof(void*) == 4, "the host records hold 32-bit pointers");
VL_STATIC_ASSERT(offsetof(vlModel, meshCount) == 0, "vlModel.meshCount");
VL_STATIC_ASSERT(offsetof(vlModel, meshes) == 8, "vlModel.meshes");
VL_STATIC_ASSERT(offsetof(vlMesh, name) == 1, "vlMesh.name");
VL_STATIC_ASSERT(offsetof(vlMesh, vertexCount) == 34, "vlMesh.vertexCount");
VL_STATIC_ASSERT(offsetof(vlMesh, vertices) == 38, "vlMesh.vertices");
VL_STATIC_ASSERT(sizeof(vlMesh) == 70, "vlMesh size");
VL_STATIC_ASSERT(offsetof(vlVertex, flags) == 0, "vlVertex.flags");
VL_STATIC_ASSERT(offsetof(vlVertex, position) == 1, "vlVertex.position");
VL_STATIC_ASSERT(sizeof(vlVertex) == 22, "vlVertex size");
#endif

/* The nine functions plug-ins call. Indices are 0-based; a new mesh, vertex
 * or triangle is appended after the existing ones, zero-filled. Adding a mesh
 * may move the meshes array, and adding a vertex or triangle may move that
 * mesh's array: look records up again after every addition. */
VL_API int32_t VL_CALL vlModel_AddMesh(vlModel* model);
VL_API vlMesh* VL_CALL vlModel_GetMeshAt(vlModel* model, int32_t index);
VL_API int32_t VL_CALL vlMesh_SetName(vlMesh* mesh, const char* name);
VL_API int32_t VL_CALL vlMesh_AddVertex(vlMesh* mesh);
VL_API vlVertex* VL_CALL vlMesh_GetVertexAt(vlMesh* mesh, int32_t index);
VL_API int32_t VL_CALL vlVertex_SetVertex(vlVertex* vertex, const float* xyz);
VL_API int32_t VL_CALL vlMesh_AddTriangle(vlMesh* mesh);
VL_API vlTriangle* VL_CALL vlMesh_GetTriangleAt(vlMesh* mesh, int32_t index);
VL_API int32_t VL_CALL vlTriangle_SetVertexIndices(vlTriangle* triangle, const uint16_t* indices);

/* The host's own side: making and releasing a whole model. */
VL_API vlModel* VL_CALL vlModel_Create(void);
VL_API void VL_CALL vlModel_Release(vlModel* model);

#ifdef __cplusplus
}
#endif

#endif

/* The host stand-in's model library.
 *
 * Every addition of a mesh moves the meshes array and overwrites the old one
 * before freeing it, so a plug-in that keeps a mesh pointer across
 * vlModel_AddMesh reads garbage at once instead of by chance. */
#define VL_MODEL_LIB_BUILD
#include "vlModelLib.h"

#include <stdlib.h>
#include <string.h>

/* Fill for a mesh array about to be freed, so that stale reads show up. */
#define VL_STALE_BYTE 0xDD
#define VL_MAX_ITEMS 0xFFFF /* vertex and triangle counts are 16-bit */

static void ReleaseMeshArrays(vlMesh* mesh) {
    free(mesh->vertices);
    free(mesh->triangles);
}

/* Grows a block of count items of itemSize bytes by one zero-filled item;
 * capacity doubles. Returns the new item's index, or -1. */
static int32_t AppendItem(void** items, uint16_t* count, uint16_t* capacity, size_t itemSize) {
    if (*count >= VL_MAX_ITEMS) return -1;
    if (*count == *capacity) {
        /* Computed in 32 bits because doubling 32768 overflows 16. Capacity runs 8, 16, up to
           32768, then 65536 is cut to 65535, which the 16-bit field still holds. */
        uint32_t grown = *capacity ? (uint32_t)*capacity * 2u : 8u;
        if (grown > VL_MAX_ITEMS) grown = VL_MAX_ITEMS;
        void* moved = realloc(*items, grown * itemSize);
        /* A failed realloc leaves the old block and *items as they were, so the mesh stays usable. */
        if (!moved) return -1;
        *items = moved;
        *capacity = (uint16_t)grown;
    }
    /* realloc does not clear the memory it adds, so the new item is zeroed here. */
    memset((char*)*items + (size_t)*count * itemSize, 0, itemSize);
    return (*count)++;
}

vlModel* VL_CALL vlModel_Create(void) {
    /* All zero is a valid empty model: no meshes and a null array, which free accepts. */
    return (vlModel*)calloc(1, sizeof(vlModel));
}

void VL_CALL vlModel_Release(vlModel* model) {
    if (!model) return;
    /* The mesh records own their arrays, so these go before the block holding the pointers to
       them. */
    for (int32_t i = 0; i < model->meshCount; ++i) ReleaseMeshArrays(&model->meshes[i]);
    free(model->meshes);
    free(model);
}

int32_t VL_CALL vlModel_AddMesh(vlModel* model) {
    if (!model || model->meshCount < 0 || model->meshCount == INT32_MAX) return -1;
    size_t count = (size_t)model->meshCount;
    /* The old array is still allocated here, so the new one is sure to have another address.
       calloc also supplies the zero-filled last record. */
    vlMesh* moved = (vlMesh*)calloc(count + 1, sizeof(vlMesh));
    if (!moved) return -1;
    if (count) {
        /* A shallow copy: the vertex and triangle arrays pass to the new records, so the old block
           is freed without ReleaseMeshArrays. */
        memcpy(moved, model->meshes, count * sizeof(vlMesh));
        memset(model->meshes, VL_STALE_BYTE, count * sizeof(vlMesh));
    }
    free(model->meshes);
    model->meshes = moved;
    model->meshCapacity = model->meshCount + 1;
    return model->meshCount++;
}

vlMesh* VL_CALL vlModel_GetMeshAt(vlModel* model, int32_t index) {
    if (!model || index < 0 || index >= model->meshCount) return NULL;
    return &model->meshes[index];
}

int32_t VL_CALL vlMesh_SetName(vlMesh* mesh, const char* name) {
    if (!mesh || !name) return 0;
    size_t length = strlen(name);
    /* At most 32 characters are kept, so the last of the 33 bytes stays zero as terminator. */
    if (length > VL_MESH_NAME_SIZE - 1) length = VL_MESH_NAME_SIZE - 1;
    memset(mesh->name, 0, VL_MESH_NAME_SIZE);
    memcpy(mesh->name, name, length);
    return 1;
}

int32_t VL_CALL vlMesh_AddVertex(vlMesh* mesh) {
    if (!mesh) return -1;
    /* AppendItem takes a void**, so the pointer goes through a local and is stored back; on
       failure it comes back unchanged. */
    void* items = mesh->vertices;
    int32_t index = AppendItem(&items, &mesh->vertexCount, &mesh->vertexCapacity, sizeof(vlVertex));
    mesh->vertices = (vlVertex*)items;
    return index;
}

vlVertex* VL_CALL vlMesh_GetVertexAt(vlMesh* mesh, int32_t index) {
    if (!mesh || index < 0 || index >= mesh->vertexCount) return NULL;
    return &mesh->vertices[index];
}

int32_t VL_CALL vlVertex_SetVertex(vlVertex* vertex, const float* xyz) {
    if (!vertex || !xyz) return 0;
    /* The packed record puts position at offset 1, and a byte copy needs no alignment. */
    memcpy(vertex->position, xyz, sizeof vertex->position);
    return 1;
}

int32_t VL_CALL vlMesh_AddTriangle(vlMesh* mesh) {
    if (!mesh) return -1;
    void* items = mesh->triangles;
    int32_t index = AppendItem(&items, &mesh->triangleCount, &mesh->triangleCapacity, sizeof(vlTriangle));
    mesh->triangles = (vlTriangle*)items;
    return index;
}

vlTriangle* VL_CALL vlMesh_GetTriangleAt(vlMesh* mesh, int32_t index) {
    if (!mesh || index < 0 || index >= mesh->triangleCount) return NULL;
    return &mesh->triangles[index];
}

int32_t VL_CALL vlTriangle_SetVertexIndices(vlTriangle* triangle, const uint16_t* indices) {
    if (!triangle || !indices) return 0;
    memcpy(triangle->vertexIndices, indices, sizeof triangle->vertexIndices);
    return 1;
}

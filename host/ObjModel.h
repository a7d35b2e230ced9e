/* Wavefront OBJ files in and out of a host model.
 *
 * Reading: every "o" or "g" statement starts a mesh of that name (vertices
 * before the first one go to a mesh named "mesh"); "v" adds a vertex to the
 * current mesh; "f" adds the face, fanned into triangles, to the mesh that
 * owns its vertices. Other statements are ignored. */
#ifndef VL_OBJ_MODEL_H
#define VL_OBJ_MODEL_H

#include <stddef.h>

#include "vlModelLib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Appends the file's meshes to the model. Returns 1, or 0 with a message. */
int ObjRead(const char* path, vlModel* model, char* error, size_t errorSize);

/* Writes every mesh with its vertices and triangles. Returns 1 on success. */
int ObjWrite(const char* path, const vlModel* model);

/* Sets bit 0 of the first vertex's flags on the meshes with the given names,
 * or on every mesh when count is 0, and clears it on all others. */
void SelectMeshes(vlModel* model, const char* const* names, int count);

#ifdef __cplusplus
}
#endif

#endif

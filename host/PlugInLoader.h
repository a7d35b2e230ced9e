/* Finds plug-in libraries in a folder: every *.dll that exports CreatePlugIn. */
#ifndef VL_PLUG_IN_LOADER_H
#define VL_PLUG_IN_LOADER_H

#include <windows.h>

#include "PlugInSlots.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLUG_IN_MAX 32

typedef struct LoadedPlugIn {
    HMODULE module;
    PlugInObject* object;
    char path[MAX_PATH];
} LoadedPlugIn;

typedef struct PlugInSet {
    LoadedPlugIn items[PLUG_IN_MAX];
    int count;
} PlugInSet;

/* Loads the plug-ins of the folder, in file-name order; a library without
 * CreatePlugIn, or whose CreatePlugIn gives null, is unloaded again. */
void LoadPlugIns(const char* folder, PlugInSet* set);

/* Destroys every object through slot 0 and unloads the libraries. */
void UnloadPlugIns(PlugInSet* set);

/* Loads one library and creates its object; returns 0 on failure. */
int LoadPlugIn(const char* path, LoadedPlugIn* plugIn);
void UnloadPlugIn(LoadedPlugIn* plugIn);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Turns a folder of DLLs into live plug-in objects and takes them down again. LoadPlugIns gathers
 * and sorts the file names before loading, and LoadPlugIn fills one record with the module and the
 * object its factory made. The object's code lies in the module, so teardown destroys the object
 * first and frees the library second.
 */
#include "PlugInLoader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int LoadPlugIn(const char* path, LoadedPlugIn* plugIn) {
    /* Zeroed first, so a failed load leaves an empty record that UnloadPlugIn can take without
       effect. */
    memset(plugIn, 0, sizeof *plugIn);
    HMODULE module = LoadLibraryA(path);
    if (!module) return 0;
    CreatePlugInFunction create = (CreatePlugInFunction)(void*)GetProcAddress(module, "CreatePlugIn");
    PlugInObject* object = create ? create() : NULL;
    if (!object) {
        FreeLibrary(module);
        return 0;
    }
    plugIn->module = module;
    plugIn->object = object;
    snprintf(plugIn->path, sizeof plugIn->path, "%s", path);
    return 1;
}

void UnloadPlugIn(LoadedPlugIn* plugIn) {
    if (plugIn->object) PlugInDestroy(plugIn->object, PLUG_IN_DELETE_FREES);
    if (plugIn->module) FreeLibrary(plugIn->module);
    memset(plugIn, 0, sizeof *plugIn);
}

static int CompareNames(const void* a, const void* b) {
    return _stricmp((const char*)a, (const char*)b);
}

void LoadPlugIns(const char* folder, PlugInSet* set) {
    char pattern[MAX_PATH];
    static char names[PLUG_IN_MAX * 4][MAX_PATH];
    int nameCount = 0;
    memset(set, 0, sizeof *set);
    snprintf(pattern, sizeof pattern, "%s\\*.dll", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && nameCount < PLUG_IN_MAX * 4)
            snprintf(names[nameCount++], MAX_PATH, "%s", found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    /* The search promises no order; sorting without regard to case makes the load order
       repeatable. */
    qsort(names, (size_t)nameCount, MAX_PATH, CompareNames);
    for (int i = 0; i < nameCount && set->count < PLUG_IN_MAX; ++i) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\%s", folder, names[i]);
        /* A failed library does not advance count, so the next name reuses its record. */
        if (LoadPlugIn(path, &set->items[set->count])) set->count++;
    }
}

void UnloadPlugIns(PlugInSet* set) {
    for (int i = 0; i < set->count; ++i) UnloadPlugIn(&set->items[i]);
    set->count = 0;
}

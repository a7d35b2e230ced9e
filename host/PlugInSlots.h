/* The host's view of a plug-in object: a pointer to a table of four thiscall
 * functions, called by slot position exactly as a host built with the
 * platform's own compiler calls them. */
#ifndef VL_PLUG_IN_SLOTS_H
#define VL_PLUG_IN_SLOTS_H

#include <stdint.h>

#include "vlModelLib.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLUG_IN_SLOT_DESTRUCTOR = 0, /* scalar deleting destructor(flags) */
    PLUG_IN_SLOT_KIND = 1,
    PLUG_IN_SLOT_TITLE = 2,
    PLUG_IN_SLOT_RUN = 3,
    PLUG_IN_SLOT_COUNT = 4
};

#define PLUG_IN_DELETE_FREES 1u /* bit 0 of the destructor's flags */

typedef struct PlugInObject PlugInObject; /* opaque: only its first word is read */
typedef PlugInObject* (__cdecl* CreatePlugInFunction)(void);

/* The entry of the dispatch table at the given slot. */
void* PlugInSlot(PlugInObject* plugIn, int slot);

void* PlugInDestroy(PlugInObject* plugIn, unsigned int flags);
int32_t PlugInKind(PlugInObject* plugIn);
const char* PlugInTitle(PlugInObject* plugIn);
int32_t PlugInRunOnModel(PlugInObject* plugIn, vlModel* model);

#ifdef __cplusplus
}
#endif

#endif

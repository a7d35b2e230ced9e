/*
 * Calls plug-in methods by table position. Each wrapper gets its entry from PlugInSlot, casts it
 * to that slot's signature and passes the object as the thiscall self, so slot number and function
 * type must agree.
 */
#include "PlugInSlots.h"

typedef void*(__thiscall* DestructorSlot)(PlugInObject* self, unsigned int flags);
typedef int32_t(__thiscall* KindSlot)(PlugInObject* self);
typedef const char*(__thiscall* TitleSlot)(PlugInObject* self);
typedef int32_t(__thiscall* RunSlot)(PlugInObject* self, vlModel* model);

void* PlugInSlot(PlugInObject* plugIn, int slot) {
    /* Two reads: the object's first word gives the table, the table gives the entry. */
    void* const* table = *(void* const* const*)plugIn;
    return table[slot];
}

void* PlugInDestroy(PlugInObject* plugIn, unsigned int flags) {
    return ((DestructorSlot)PlugInSlot(plugIn, PLUG_IN_SLOT_DESTRUCTOR))(plugIn, flags);
}

int32_t PlugInKind(PlugInObject* plugIn) {
    return ((KindSlot)PlugInSlot(plugIn, PLUG_IN_SLOT_KIND))(plugIn);
}

const char* PlugInTitle(PlugInObject* plugIn) {
    return ((TitleSlot)PlugInSlot(plugIn, PLUG_IN_SLOT_TITLE))(plugIn);
}

int32_t PlugInRunOnModel(PlugInObject* plugIn, vlModel* model) {
    return ((RunSlot)PlugInSlot(plugIn, PLUG_IN_SLOT_RUN))(plugIn, model);
}

// The module entry point: keeps the module handle, on every call.
#include "plugin/ModuleInstance.h"

namespace hullsmith {

HINSTANCE gModuleInstance = nullptr;

}  // namespace hullsmith

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    hullsmith::gModuleInstance = instance;
    return TRUE;
}

// The library's own module handle, for loading its dialog template.
#pragma once

#include <windows.h>

namespace hullsmith {

extern HINSTANCE gModuleInstance;

}  // namespace hullsmith

// CreatePlugIn: the library's one export (undecorated through HullSmith.def).
#include <new>

#include "plugin/HullToolPlugIn.h"

extern "C" hullsmith::PlugInBase* CreatePlugIn() {
    return new (std::nothrow) hullsmith::HullToolPlugIn();
}

// The library's public header moved to hullsmith/HullBuilder.h; this one
// stays so that existing code that includes hull/HullBuilder.h still builds.
#pragma once

#include "hullsmith/HullBuilder.h"

/*
 * Defines the switch, which starts out on the accelerated paths.
 */
#include "hull/core/ReferencePaths.h"

namespace hullsmith {

bool gUseReferencePaths = false;

}  // namespace hullsmith

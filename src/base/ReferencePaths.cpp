/*
 * Defines the search switch, one copy per thread.
 */
#include "base/ReferencePaths.h"

namespace hullsmith {

// In threaded builds, setting it leaves other threads' copies unchanged.
HULLSMITH_PER_THREAD bool gUseReferencePaths = false;

}  // namespace hullsmith

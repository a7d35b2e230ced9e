#include "base/ReferencePaths.h"

namespace hullsmith {

bool gUseReferencePaths = false;

}  // namespace hullsmith

// Internal switch between the accelerated searches and the straightforward
// ones they must agree with bit for bit.
//
// The library always runs the accelerated paths. Tests set the switch to run
// the plain linear merge search and the full extreme-point scans instead, and
// compare the two hulls byte for byte. Not part of the public interface.
#pragma once

#include "base/PerThread.h"

namespace hullsmith {

// False (the default): spatial hash for the merge pass, point tree and cone
// candidate sets for the extreme-point searches, and the growth's copies of
// the live triangles' cross products and rises. True: plain scans only.
extern HULLSMITH_PER_THREAD bool gUseReferencePaths;

}  // namespace hullsmith

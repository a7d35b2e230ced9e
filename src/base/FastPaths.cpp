#include "base/FastPaths.h"

#include "base/PerThread.h"

namespace hullsmith {

namespace {
const FastPaths kDefaults;
// Per thread where there are threads; module-level in the build without.
HULLSMITH_PER_THREAD const FastPaths* tCurrent = nullptr;
}  // namespace

const FastPaths& CurrentFastPaths() { return tCurrent != nullptr ? *tCurrent : kDefaults; }

FastPathsScope::FastPathsScope(const FastPaths& paths) : mPaths(paths), mOuter(tCurrent) { tCurrent = &mPaths; }

FastPathsScope::~FastPathsScope() { tCurrent = mOuter; }

}  // namespace hullsmith

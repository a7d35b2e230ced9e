#include "base/FastPaths.h"

namespace hullsmith {

namespace {
const FastPaths kDefaults;
thread_local const FastPaths* tCurrent = nullptr;
}  // namespace

const FastPaths& CurrentFastPaths() { return tCurrent != nullptr ? *tCurrent : kDefaults; }

FastPathsScope::FastPathsScope(const FastPaths& paths) : mPaths(paths), mOuter(tCurrent) { tCurrent = &mPaths; }

FastPathsScope::~FastPathsScope() { tCurrent = mOuter; }

}  // namespace hullsmith

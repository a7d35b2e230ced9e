#!/usr/bin/env bash
# The fast loop while working on the library: a Release build of the library
# and its unit tests (no tool, no sanitizers, no Windows or fuzz builds), then
# those tests; seconds after the first build. Arguments go to ctest, e.g.
#   scripts/quick-test.sh -R FastPathDifferential
# Run scripts/test.sh (the whole suite, as CI runs it) before landing.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build/quick}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_BUILD_CLI=OFF \
  -DHULLSMITH_ASSERTS=ON -DHULLSMITH_WERROR=ON > /dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest -j "$JOBS" -E '^install\.' "$@"

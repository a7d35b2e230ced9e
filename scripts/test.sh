#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the library, the tool and
# the tests with AddressSanitizer and UndefinedBehaviorSanitizer, cross-builds
# the Windows plug-in, and runs the whole suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test windows fuzz python

BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_SANITIZE=ON -DHULLSMITH_WINDOWS_TESTS=ON -DHULLSMITH_BUILD_FUZZ=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" "$@"

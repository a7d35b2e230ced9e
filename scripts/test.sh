#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the library, the tool and
# the tests with AddressSanitizer and UndefinedBehaviorSanitizer, cross-builds
# the Windows plug-in, runs the thread tests under ThreadSanitizer, and runs
# the whole suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test windows fuzz python

BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_SANITIZE=ON -DHULLSMITH_WINDOWS_TESTS=ON -DHULLSMITH_BUILD_FUZZ=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

# The library and its thread tests under ThreadSanitizer: many threads over
# many requests at once, each compared byte for byte with the request alone.
# (Without address-space randomisation: its newer kernels' layout trips TSan.)
TSAN_DIR=${TSAN_DIR:-build/tsan}
cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_BUILD_CLI=OFF -DHULLSMITH_SANITIZE_THREADS=ON
cmake --build "$TSAN_DIR" -j "$JOBS" --target thread_tests base_tests
export TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}"
setarch "$(uname -m)" -R "$TSAN_DIR/tests/thread_tests" --gtest_brief=1
setarch "$(uname -m)" -R "$TSAN_DIR/tests/base_tests" --gtest_brief=1 --gtest_filter='Threads.*'
unset TSAN_OPTIONS

cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" "$@"

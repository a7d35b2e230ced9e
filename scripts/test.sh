#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the library, the tool and
# the tests with AddressSanitizer and UndefinedBehaviorSanitizer, the asserts
# on and warnings as errors, cross-builds the Windows plug-in, and runs the
# whole suite with CTest (arguments go to that ctest). Builds the library and
# its thread tests under ThreadSanitizer and runs them. Then builds the
# library's plain code alone (HULLSMITH_SCALAR: no SIMD, every #else branch),
# runs the unit tests on it and requires the same hulls bit for bit.
#
# For a quick loop while working, see scripts/quick-test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build test windows fuzz python blender

BUILD_DIR=${BUILD_DIR:-build/test}
SCALAR_DIR=${SCALAR_DIR:-build/test-scalar}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_SANITIZE=ON -DHULLSMITH_WINDOWS_TESTS=ON -DHULLSMITH_BUILD_FUZZ=ON \
  -DHULLSMITH_WERROR=ON -DHULLSMITH_ASSERTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$JOBS" "$@")

# The library and its thread tests under ThreadSanitizer: many threads over
# many requests at once, each compared byte for byte with the request alone.
# (Without address-space randomisation: its newer kernels' layout trips TSan.)
TSAN_DIR=${TSAN_DIR:-build/tsan}
cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_BUILD_CLI=OFF -DHULLSMITH_SANITIZE_THREADS=ON
cmake --build "$TSAN_DIR" -j "$JOBS" --target thread_tests base_tests
export TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}"
setarch "$(uname -m)" -R "$TSAN_DIR/tests/thread_tests" --gtest_brief=1
setarch "$(uname -m)" -R "$TSAN_DIR/tests/base_tests" --gtest_brief=1 --gtest_filter='Threads.*:FastPaths.*'
unset TSAN_OPTIONS

cmake -S . -B "$SCALAR_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_TESTS=ON -DHULLSMITH_BUILD_CLI=OFF \
  -DHULLSMITH_SCALAR=ON -DHULLSMITH_WERROR=ON -DHULLSMITH_ASSERTS=ON
cmake --build "$SCALAR_DIR" -j "$JOBS"
(cd "$SCALAR_DIR" && ctest --output-on-failure -j "$JOBS" -E '^install\.')
"$BUILD_DIR/tests/hull_dump_native" "$BUILD_DIR/hulls.txt"
"$SCALAR_DIR/tests/hull_dump_native" "$SCALAR_DIR/hulls.txt"
if ! cmp -s "$BUILD_DIR/hulls.txt" "$SCALAR_DIR/hulls.txt"; then
  echo "FAIL: the scalar build's hulls differ from the SIMD build's" >&2
  diff "$BUILD_DIR/hulls.txt" "$SCALAR_DIR/hulls.txt" | head -20 >&2
  exit 1
fi
echo "scalar build: $(grep -c ': result' "$SCALAR_DIR/hulls.txt") hulls identical to the SIMD build's"

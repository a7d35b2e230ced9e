#!/usr/bin/env bash
# Builds the benchmark in Release and runs it: HullSmith against Qhull and
# CGAL on synthetic clouds and the models in ../shared/models. Arguments go
# to the benchmark (--quick, --reps N, --filter TEXT, --models DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build bench

BUILD_DIR=${BUILD_DIR:-build/bench}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_BENCH=ON \
  -DHULLSMITH_BUILD_TESTS=OFF -DHULLSMITH_BUILD_CLI=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target hullsmith_bench
"$BUILD_DIR"/bench/hullsmith_bench "$@"

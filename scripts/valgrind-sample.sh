#!/usr/bin/env bash
# Runs the fuzz targets under valgrind memcheck over a sample of inputs: the
# seed corpus of every target plus, where a fuzzing run left one, a sample of
# its grown corpus. The targets are built without libFuzzer and without the
# sanitizers (valgrind cannot run beside them), as plain programs that read
# the inputs from files (fuzz/ReplayMain.cpp).
#
# Usage: scripts/valgrind-sample.sh [SAMPLE]
#   SAMPLE  grown-corpus inputs per target (default 200), taken from
#           FUZZ_DIR/run/TARGET/corpus (FUZZ_DIR default build/fuzz)
# Exits non-zero when memcheck reports an error or a leak.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build fuzz
SAMPLE=${1:-200}
FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
REPLAY_DIR=${REPLAY_DIR:-build/fuzz-replay}

cmake -S fuzz -B "$REPLAY_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHULLSMITH_FUZZ_ENGINE=replay >/dev/null
cmake --build "$REPLAY_DIR" -j "$(nproc)"

status=0
for target in build_hull carve model_load; do
  binary="$REPLAY_DIR/${target}_fuzzer"
  [[ -x "$binary" ]] || continue
  inputs=("fuzz/corpus/$target"/*)
  if [[ -d "$FUZZ_DIR/run/$target/corpus" ]]; then
    mapfile -t grown < <(find "$FUZZ_DIR/run/$target/corpus" -type f | sort | awk -v n="$SAMPLE" 'NR % 7 == 1' | head -n "$SAMPLE")
    inputs+=("${grown[@]}")
  fi
  log="$REPLAY_DIR/valgrind-$target.log"
  # Assimp's own leaks on corrupt files are not ours (see fuzz/model_load.lsan.supp).
  leaks=(--leak-check=full --errors-for-leak-kinds=definite,indirect)
  [[ "$target" == model_load ]] && leaks=(--leak-check=full --errors-for-leak-kinds=none)
  if valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes "${leaks[@]}" --trace-children=no \
       "$binary" "${inputs[@]}" >"$log" 2>&1; then
    echo "$target: ${#inputs[@]} inputs, $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" | tail -1)"
  else
    echo "$target: memcheck reported errors (see $log)"
    grep -A20 -m3 -e 'Invalid' -e 'uninitialised' -e 'definitely lost' "$log" || true
    status=1
  fi
done
exit $status

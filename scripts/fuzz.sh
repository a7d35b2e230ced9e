#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them in parallel for as
# long as one likes; the test command runs each only briefly.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  how long every target runs (default 600)
#   TARGET   build_hull, carve, exact_hull, model_load (default: all that are built)
# Environment:
#   FUZZ_JOBS   parallel fuzzing processes in total (default: nproc), shared
#               among the targets
#   FUZZ_DIR    build and work directory (default build/fuzz)
# Each target keeps its growing corpus in FUZZ_DIR/run/TARGET/corpus (seeded
# from fuzz/corpus/TARGET, which is only read; exact_hull from build_hull's)
# and writes any finding to FUZZ_DIR/run/TARGET/artifacts. Replay a finding with
#   FUZZ_DIR/TARGET_fuzzer FILE
# The script prints the executions of every target and exits non-zero when
# any target reported a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build fuzz

SECONDS_EACH=${1:-600}
shift || true
FUZZ_DIR=${FUZZ_DIR:-build/fuzz}
cmake -S fuzz -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DHULLSMITH_FUZZ_ENGINE=libfuzzer >/dev/null
cmake --build "$FUZZ_DIR" -j "$(nproc)"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for t in build_hull carve exact_hull model_load; do
    [[ -x "$FUZZ_DIR/${t}_fuzzer" ]] && targets+=("$t")
  done
fi
jobs_total=${FUZZ_JOBS:-$(nproc)}
per_target=$(( jobs_total / ${#targets[@]} ))
(( per_target >= 1 )) || per_target=1

echo "fuzzing ${targets[*]} for ${SECONDS_EACH}s each, $per_target job(s) per target"
mkdir -p "$FUZZ_DIR/run"
start=$(date +%s)
pids=()
for t in "${targets[@]}"; do
  seeds=$t
  [[ $t == exact_hull ]] && seeds=build_hull  # the same decoding, so the same seeds
  fuzz/run-fuzzer.sh "$FUZZ_DIR/${t}_fuzzer" "fuzz/corpus/$seeds" "$FUZZ_DIR/run/$t" "$SECONDS_EACH" "$per_target" \
    >"$FUZZ_DIR/run/$t.out" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  tail -n 40 "$FUZZ_DIR/run/${targets[$i]}.out"
done
echo "wall time: $(( $(date +%s) - start ))s"
exit $status

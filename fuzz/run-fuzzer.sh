#!/usr/bin/env bash
# Runs one fuzzer for a bounded time over its seed corpus, with the limits
# that make a slow or hungry input a finding, and reports its executions.
#
# Usage: fuzz/run-fuzzer.sh BINARY SEED_DIR WORK_DIR SECONDS [JOBS]
#   New inputs go to WORK_DIR/corpus (the seed directory is only read),
#   findings to WORK_DIR/artifacts, job logs to WORK_DIR/logs. Findings of
#   earlier runs move to WORK_DIR/earlier first: each run reports its own.
#   Exits non-zero when the fuzzer reports anything.
set -euo pipefail
binary=$(realpath "$1") seeds=$(realpath "$2") work=$(realpath -m "$3") seconds=$4 jobs=${5:-1}
name=$(basename "$binary")

# Longest input per target: BuildHull takes at most 1024 points of 24 bytes.
# The model loading reads in a child process that libFuzzer's malloc limit
# would also govern (and report as the parent's finding); there the child's
# own limits and the sanitizer's largest allocation apply instead.
malloc_limit=256
case "$name" in
  build_hull_fuzzer|exact_hull_fuzzer) max_len=25000 ;;
  carve_fuzzer) max_len=4096 ;;
  model_load_fuzzer) max_len=65536 malloc_limit=1000000
    export ASAN_OPTIONS="max_allocation_size_mb=1024:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" ;;
  *) max_len=65536 ;;
esac

max_len=${FUZZ_MAX_LEN:-$max_len}
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs" "$work/earlier"
find "$work/artifacts" -maxdepth 1 -type f -exec mv -f {} "$work/earlier/" \;
# Leak suppressions of a target's third-party code, when it has any.
supp="$(dirname "$(realpath "$0")")/${name%_fuzzer}.lsan.supp"
if [[ -f "$supp" ]]; then export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"; fi
rm -f "$work"/logs/fuzz-*.log
# A fixed seed (FUZZ_SEED, which the test suite sets) makes a run repeat the
# same inputs in the same order, so a slower machine runs a prefix of them.
seed=()
if [[ -n "${FUZZ_SEED:-}" ]]; then seed=(-seed="$FUZZ_SEED"); fi
flags=("${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=$malloc_limit -max_len="$max_len"
       -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$work/artifacts/")
status=0
if [[ "$jobs" -gt 1 ]]; then
  (cd "$work/logs" && "$binary" "${flags[@]}" -jobs="$jobs" -workers="$jobs" "$work/corpus" "$seeds" \
     >"$work/logs/main.log" 2>&1) || status=$?
  logs=("$work"/logs/fuzz-*.log)
else
  "$binary" "${flags[@]}" "$work/corpus" "$seeds" >"$work/logs/fuzz-0.log" 2>&1 || status=$?
  grep -v -e '^#[0-9]' -e 'Cant normalize' "$work/logs/fuzz-0.log" | tail -30 || true
  logs=("$work/logs/fuzz-0.log")
fi

runs=0
for log in "${logs[@]}"; do
  n=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  runs=$((runs + n))
done
findings=$(find "$work/artifacts" -type f | wc -l)
echo "$name: $runs executions in ${seconds}s with $jobs job(s), $findings finding(s)"
if [[ $status -ne 0 || $findings -ne 0 ]]; then
  find "$work/artifacts" -type f -printf '  finding: %p\n'
  grep -h -A12 -e 'ERROR:' -e 'fuzz finding' "${logs[@]}" | head -60 || true
  exit 1
fi

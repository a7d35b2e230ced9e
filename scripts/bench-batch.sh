#!/usr/bin/env bash
# Batch throughput on 1, 2, 4 and all the cores the process may use (pinned
# with taskset), as speed-up over one core:
#  - the library: the default job (vertex limit 256) of every model of
#    ../shared/models, ROUNDS times over, one hull per thread
#    (hullsmith_bench --batch);
#  - the tool: hullsmith on the models folder given ROUNDS times (read,
#    hulled, measured and reported; nothing written), -j the core count.
# The core counts take turns, TRIES times, and each keeps its median.
#   scripts/bench-batch.sh [ROUNDS [TRIES [MODELS_DIR]]]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build bench

ROUNDS=${1:-8}
TRIES=${2:-5}
MODELS=${3:-../shared/models}
BUILD_DIR=${BUILD_DIR:-build/bench}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_BENCH=ON -DHULLSMITH_BUILD_CLI=ON \
  -DHULLSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target hullsmith hullsmith_bench >/dev/null
tool=$BUILD_DIR/cli/hullsmith
bench=$BUILD_DIR/bench/hullsmith_bench

# The CPUs this process may run on.
cpus=()
for part in $(sed -n 's/^Cpus_allowed_list:\s*//p' /proc/self/status | tr ',' ' '); do
  if [[ $part == *-* ]]; then for ((c = ${part%-*}; c <= ${part#*-}; ++c)); do cpus+=("$c"); done
  else cpus+=("$part"); fi
done
all=${#cpus[@]}
counts=(1)
for n in 2 4 "$all"; do (( n <= all && n > counts[${#counts[@]} - 1] )) && counts+=("$n"); done

inputs=()
for ((r = 0; r < ROUNDS; ++r)); do inputs+=("$MODELS"); done
files=$(( ROUNDS * $("$tool" "$MODELS" --json --list-meshes | grep -c '"input"') ))

now() { date +%s.%N; }
declare -A library tool_times
for ((t = 0; t < TRIES; ++t)); do
  for n in "${counts[@]}"; do
    list=$(IFS=,; echo "${cpus[*]:0:n}")
    ms=$(taskset -c "$list" "$bench" --models "$MODELS" --batch "$n" "$ROUNDS" | sed -n 's/^.*threads: \([0-9.]*\) ms.*/\1/p')
    library[$n]+="$(echo "$ms / 1000" | bc -l) "
    start=$(now)
    taskset -c "$list" "$tool" "${inputs[@]}" -j "$n" -q --no-progress
    tool_times[$n]+="$(echo "$(now) - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
table() {  # title, unit, count, then the times by core count through the named array
  local -n times=$4
  local one
  one=$(median "${times[1]}")
  echo "$1: $3 $2 per run, median of $TRIES runs"
  echo
  echo "| cores | seconds | $2/s | speed-up | per core |"
  echo "|---:|---:|---:|---:|---:|"
  for n in "${counts[@]}"; do
    local m
    m=$(median "${times[$n]}")
    printf "| %d | %.3f | %.1f | %.2f | %.2f |\n" "$n" "$m" "$(echo "$3 / $m" | bc -l)" \
      "$(echo "$one / $m" | bc -l)" "$(echo "$one / $m / $n" | bc -l)"
  done
  echo
}
echo "$all usable cores ($(nproc --all) on the machine)"
echo
table "library, one hull per thread" hulls "$files" library
table "hullsmith $MODELS x $ROUNDS -j N" files "$files" tool_times

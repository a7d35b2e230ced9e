#!/usr/bin/env bash
# Batch throughput of the command-line tool: the models of ../shared/models,
# ROUNDS times over in one run (read, hulled, measured and reported; nothing
# written), on 1, 2, 4 and all the cores the process may use (pinned with
# taskset, and -j the same), as files per second and speed-up over one core.
# The core counts take turns, TRIES times, and each keeps its median.
#   scripts/bench-batch.sh [ROUNDS [TRIES [MODELS_DIR]]]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build

ROUNDS=${1:-4}
TRIES=${2:-5}
MODELS=${3:-../shared/models}
BUILD_DIR=${BUILD_DIR:-build/bench}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_CLI=ON -DHULLSMITH_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target hullsmith >/dev/null
tool=$BUILD_DIR/cli/hullsmith

# The CPUs this process may run on, one per line.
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

declare -A times
for ((t = 0; t < TRIES; ++t)); do
  for n in "${counts[@]}"; do
    list=$(IFS=,; echo "${cpus[*]:0:n}")
    start=$(date +%s.%N)
    taskset -c "$list" "$tool" "${inputs[@]}" -j "$n" -q --no-progress
    times[$n]+="$(echo "$(date +%s.%N) - $start" | bc -l) "
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
one=$(median "${times[1]}")
echo "$files files per run ($ROUNDS rounds of $MODELS), median of $TRIES runs; $all usable cores"
echo
echo "| cores | seconds | files/s | speed-up | per core |"
echo "|---:|---:|---:|---:|---:|"
for n in "${counts[@]}"; do
  m=$(median "${times[$n]}")
  printf "| %d | %.2f | %.1f | %.2f | %.2f |\n" "$n" "$m" "$(echo "$files / $m" | bc -l)" \
    "$(echo "$one / $m" | bc -l)" "$(echo "$one / $m / $n" | bc -l)"
done

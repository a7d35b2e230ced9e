#!/usr/bin/env bash
# Lints the library: clang-tidy (the checks of .clang-tidy) over a compilation
# database of its own build, and cppcheck. Findings are named by file and
# check (no line numbers); those in scripts/lint-known.txt were looked at and
# kept, each with the reason (false positives, or left for later). Exits 1 on
# any other finding. --update writes this run's findings to the known list
# (then add the reasons).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build/lint}
JOBS=${JOBS:-$(nproc)}
update=0
[[ "${1:-}" == "--update" ]] && update=1
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_CLI=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > /dev/null
# The one source list, as CMake reads it.
printf 'include(%s/src/sources.cmake)\nforeach(f ${HULLSMITH_SOURCES})\n  message("${f}")\nendforeach()\n' "$PWD" \
  > "$BUILD_DIR/list-sources.cmake"
mapfile -t files < <(cmake -P "$BUILD_DIR/list-sources.cmake" 2>&1)

report="$BUILD_DIR/lint-report.txt"
{
  printf '%s\n' "${files[@]}" | xargs -P "$JOBS" -n 1 clang-tidy -p "$BUILD_DIR" --quiet 2> /dev/null || true
  cppcheck --quiet --std=c++17 --language=c++ --enable=warning,portability,performance \
    --template='{file}:{line}:{column}: warning: {message} [{id}]' -I src -I include "${files[@]}" 2>&1 || true
} | grep -E ': (warning|error): ' | sed "s#^$PWD/##" > "$report" || true
findings=$(sed -E 's#^([^:]+):[0-9]+:[0-9]+: .*\[([^]]+)\]$#\1 \2#' "$report" | sort -u)
if [[ $update -eq 1 ]]; then
  printf '%s\n' "$findings" | sed '/^$/d' > scripts/lint-known.txt
  echo "lint: $(grep -c . scripts/lint-known.txt) known findings written"
  exit 0
fi
new=$(comm -23 <(printf '%s\n' "$findings" | sed '/^$/d') <(awk '{print $1 " " $2}' scripts/lint-known.txt | sort -u))
if [[ -n "$new" ]]; then
  echo "lint: new findings (details in $report):"
  printf '%s\n' "$new"
  exit 1
fi
echo "lint: nothing new (${#files[@]} files)"

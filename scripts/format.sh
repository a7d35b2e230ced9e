#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format (.clang-format), in place;
# with --check, changes nothing and lists the files that are not formatted
# (exit 1 if any). Arguments after the option: the files (default: every
# tracked source).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [[ "${1:-}" == "--check" ]]; then
  check=1
  shift
fi
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
fi
if [[ $check -eq 0 ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" > /dev/null 2>&1; then
    echo "$f"
    unformatted=1
  fi
done
exit $unformatted

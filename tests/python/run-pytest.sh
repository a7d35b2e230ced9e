#!/usr/bin/env bash
# Installs the module from the checkout into a fresh virtual environment, as
# the README tells a user to, and runs its tests.
#   run-pytest.sh SOURCE_DIR WORK_DIR REQUEST_DUMP [pytest arguments]
# With HULLSMITH_SANITIZE=1 the module and its library are built and run with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source_dir=$(realpath "$1") work=$(realpath -m "$2") dump=$(realpath "$3")
shift 3
venv=$work/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
HULLSMITH_CMAKE_BUILD_DIR=$work/library HULLSMITH_BUILD_JOBS=${HULLSMITH_BUILD_JOBS:-4} \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index --no-deps "$source_dir/python"
cd "$work"  # not the source folder, whose hullsmith/ has no compiled part
run=() capture=()
if [[ ${HULLSMITH_SANITIZE:-0} == 1 ]]; then
  # A sanitized module needs the runtimes loaded first; Python itself keeps
  # its objects to the end, which the leak check would report. A report ends
  # the process, so pytest must not hold standard error in a file of its own.
  run=(env "LD_PRELOAD=$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
       "ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
       "UBSAN_OPTIONS=print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}")
  capture=(--capture=sys)
fi
HULLSMITH_REQUEST_DUMP=$dump "${run[@]}" "$venv/bin/python" -m pytest -q -p no:cacheprovider "${capture[@]}" \
  "$source_dir/python/tests" "$@"

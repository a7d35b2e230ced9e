#!/usr/bin/env bash
# Installs the module from the checkout into a fresh virtual environment, as
# the README tells a user to, and runs its tests.
#   run-pytest.sh SOURCE_DIR WORK_DIR REQUEST_DUMP [pytest arguments]
set -euo pipefail
source_dir=$(realpath "$1") work=$(realpath -m "$2") dump=$(realpath "$3")
shift 3
venv=$work/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
HULLSMITH_CMAKE_BUILD_DIR=$work/library HULLSMITH_BUILD_JOBS=${HULLSMITH_BUILD_JOBS:-4} \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index --no-deps "$source_dir/python"
cd "$work"  # not the source folder, whose hullsmith/ has no compiled part
HULLSMITH_REQUEST_DUMP=$dump "$venv/bin/python" -m pytest -q -p no:cacheprovider "$source_dir/python/tests" "$@"

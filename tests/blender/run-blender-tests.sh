#!/usr/bin/env bash
# Runs the add-on's tests in a headless Blender whose configuration and
# scripts folders are fresh ones of the test's own, never the user's.
#   run-blender-tests.sh ZIP WORK_DIR MODELS_DIR
set -euo pipefail
zip=$(realpath "$1") work=$(realpath -m "$2") models=$(realpath -m "$3")
here=$(dirname "$(realpath "$0")")
rm -rf "$work"
mkdir -p "$work/config" "$work/scripts" "$work/datafiles"
export BLENDER_USER_CONFIG=$work/config BLENDER_USER_SCRIPTS=$work/scripts BLENDER_USER_DATAFILES=$work/datafiles
cd "$work"
exec blender -b --factory-startup --python-exit-code 1 -P "$here/test_addon.py" -- "$zip" "$models"

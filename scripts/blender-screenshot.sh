#!/usr/bin/env bash
# Makes docs/blender-addon.png: Blender on a virtual X display (Xvfb, software
# OpenGL) with Suzanne beside her Convex Hull LOD and the operator's panel open.
#   scripts/blender-screenshot.sh [OUTPUT.png]     (default docs/blender-addon.png)
set -euo pipefail
cd "$(dirname "$0")/.."
output=$(realpath -m "${1:-docs/blender-addon.png}")
work=$PWD/build/blender-screenshot

scripts/install-deps.sh blender capture
zip=$(scripts/build-blender-addon.sh "$work/addon" | tail -n 1)
rm -rf "$work/user" && mkdir -p "$work/user/config" "$work/user/scripts" "$work/user/datafiles"
export BLENDER_USER_CONFIG=$work/user/config BLENDER_USER_SCRIPTS=$work/user/scripts \
  BLENDER_USER_DATAFILES=$work/user/datafiles
rm -f "$output"
# A file to open, so that Blender shows no splash screen over the picture.
blender -b --factory-startup --python-expr 'import bpy, sys; bpy.ops.wm.save_as_mainfile(filepath=sys.argv[-1])' \
  -- "$work/start.blend" >"$work/blender.log" 2>&1 || { cat "$work/blender.log" >&2; exit 1; }
xvfb-run --auto-servernum -s "-screen 0 1400x900x24" \
  blender --factory-startup --enable-event-simulate --python-exit-code 1 -p 0 0 1400 900 "$work/start.blend" \
  -P blender/screenshot.py -- "$zip" "$output" \
  >"$work/blender.log" 2>&1 || { cat "$work/blender.log" >&2; exit 1; }
[[ -s $output ]] || { cat "$work/blender.log" >&2; echo "blender-screenshot: no picture made" >&2; exit 1; }
echo "$output"

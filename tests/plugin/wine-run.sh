#!/usr/bin/env bash
# Runs a Windows program under wine in the given headless prefix.
#   wine-run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@" </dev/null

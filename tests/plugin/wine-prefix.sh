#!/usr/bin/env bash
# Makes a wine prefix for headless runs, once: 32-bit programs, no Mono or
# Gecko installers, and the null graphics driver, so windows and modal dialogs
# work without a display.
#   wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
marker=$prefix/.hullsmith-ready
[[ -f $marker ]] && exit 0

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineboot --init </dev/null
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null
# The registry reaches its files when the server ends.
wineserver --wait
touch "$marker"

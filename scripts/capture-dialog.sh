#!/usr/bin/env bash
# Captures the plug-in's real settings dialog as a PNG: cross-builds the
# plug-in and the host stand-in, runs vlhost.exe under wine on a virtual X
# display (Xvfb), photographs the dialog while it is open, then cancels it.
#   scripts/capture-dialog.sh [OUTPUT.png]     (default docs/dialog.png)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
output=$(realpath -m "${1:-docs/dialog.png}")
work=$root/build/capture

if [[ -z "${HULLSMITH_CAPTURE_INSIDE_X:-}" ]]; then
  scripts/install-deps.sh build windows capture
  cmake -S plugin -B "$work/win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/win32" --target HullSmith vlhost -j "$(nproc)" >/dev/null
  export HULLSMITH_CAPTURE_INSIDE_X=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 640x480x24" "$0" "$output"
fi

# On the virtual display: a prefix of its own in which wine draws the window
# frame and caption itself (there is no window manager).
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/.hullsmith-ready ]]; then
  rm -rf "$WINEPREFIX"
  wineboot --init </dev/null
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null
  wineserver --wait
  touch "$WINEPREFIX/.hullsmith-ready"
fi
# The caption's close box is a glyph of wine's Marlett font, which this wine
# does not find in its own data folder: without it the box shows an "r".
# Only Marlett: the dialog's text keeps wine's MS Sans Serif, whose metrics
# are those of the font Windows draws it with.
fonts=$(winepath -u 'C:\windows\Fonts' 2>/dev/null)
cp /usr/share/wine/fonts/marlett.ttf "$fonts/"

cd "$work"
printf 'o box\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n' >box.obj
# The host cancels the dialog by itself once the picture is taken.
wine "$work/win32/bin/vlhost.exe" --answer cancel --delay 6000 box.obj </dev/null >/dev/null &
host=$!
shot=$work/dialog-raw.png
for _ in $(seq 1 50); do
  sleep 0.2
  if xwininfo -root -tree 2>/dev/null | grep -q '"HullSmith"'; then break; fi
done
sleep 1.5  # let the dialog paint
id=$(xwininfo -root -tree | awk '/"HullSmith"/ {print $1; exit}')
[[ -n "$id" ]] || { echo "capture-dialog: the dialog did not appear" >&2; kill "$host"; exit 1; }
import -window "$id" "$shot"
wait "$host"
mkdir -p "$(dirname "$output")"
convert "$shot" -strip "$output"
echo "wrote $output ($(identify -format '%wx%h' "$output"))"

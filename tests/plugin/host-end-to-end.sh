#!/usr/bin/env bash
# The host stand-in end to end: vlhost.exe lists the plug-in, loads an OBJ
# model, runs HullSmith with its real dialog answered through window messages,
# and writes the model back out.
#   host-end-to-end.sh PREFIX BIN_DIR WORK_DIR
set -euo pipefail
prefix=$1
bin=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
host() { "$here/wine-run.sh" "$prefix" "$bin/vlhost.exe" "$@" | tr -d '\r'; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >model.obj <<'OBJ'
# two cubes, the second with quad faces
o box
v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0
v 0 0 1
v 1 0 1
v 0 1 1
v 1 1 1
f 1 3 4
o crate
v 5 5 5
v 6 5 5
v 5 6 5
v 6 6 5
v 5 5 6
v 6 5 6
v 5 6 6
v 6 6 6
f 9 10 12 11
OBJ

listing=$(host --list)
[[ "$listing" == *'plug-in: kind 3, title "HullSmith"'* ]] || fail "listing: $listing"
[[ "$listing" != *vlModelLib* ]] || fail "the model library is listed as a plug-in"

# Mesh names and the vertex and face counts of each, as "name:vertices:faces".
summary() { tr -d '\r' <"$1" | awk '/^o /{if (n) print n":"v":"f; n=$2; v=0; f=0} /^v /{v++} /^f /{f++} END{if (n) print n":"v":"f}' | tr '\n' ' '; }

out=$(host --select box --answer ok --skin-width 1 model.obj skin.obj)
[[ "$out" == *"result 0, 1 mesh(es) added"* ]] || fail "run: $out"
[[ "$(summary skin.obj)" == "box:8:1 crate:8:2 box_lod1:8:12 " ]] || fail "skin-width run wrote $(summary skin.obj)"
corners=$(awk '/^o box_lod1/{on=1; next} /^o /{on=0} on && /^v /{print $2, $3, $4}' <(tr -d '\r' <skin.obj) | sort | tr '\n' ',')
[[ "$corners" == "-1 -1 -1,-1 -1 2,-1 2 -1,-1 2 2,2 -1 -1,2 -1 2,2 2 -1,2 2 2," ]] || fail "skin-width hull corners: $corners"

host --answer enter model.obj all.obj >/dev/null
[[ "$(summary all.obj)" == "box:8:1 crate:8:2 box_lod1:8:12 crate_lod1:8:12 " ]] || fail "default selection wrote $(summary all.obj)"

for press in cancel esc close; do
  out=$(host --answer $press --skin-width 3 model.obj $press.obj)
  [[ "$out" == *"result 0, 0 mesh(es) added"* ]] || fail "$press: $out"
  [[ "$(summary $press.obj)" == "box:8:1 crate:8:2 " ]] || fail "$press wrote $(summary $press.obj)"
done

# A run that cannot do what was asked fails and names the cause.
hostfails() {
  local expected=$1
  shift
  local status=0
  err=$("$here/wine-run.sh" "$prefix" "$bin/vlhost.exe" "$@" 2>&1 >/dev/null | tr -d '\r') || status=$?
  (( status != 0 )) || fail "vlhost $* succeeded"
  [[ "$err" == *"$expected"* ]] || fail "vlhost $*: $err"
}
printf 'ply\nformat ascii 1.0\nelement vertex 0\nend_header\n' >model.ply
hostfails "is it an OBJ file" --answer ok model.ply
hostfails "--select boxx: no mesh of that name" --select box --select boxx --answer ok model.obj

# No display: a prefix that shares the test prefix's drive but draws through
# X11, run without DISPLAY, cannot open the dialog.
nodisplay=$work/prefix-without-display
rm -rf "$nodisplay"
mkdir -p "$nodisplay"
cp -a "$prefix"/*.reg "$prefix/dosdevices" "$nodisplay/"
ln -s "$prefix/drive_c" "$nodisplay/drive_c"
WINEPREFIX=$nodisplay WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f \
  </dev/null >/dev/null 2>&1
WINEPREFIX=$nodisplay wineserver -w
status=0
err=$("$here/wine-run.sh" "$nodisplay" "$bin/vlhost.exe" --answer ok model.obj 2>&1 >/dev/null | tr -d '\r') || status=$?
(( status != 0 )) || fail "vlhost --answer ok without a display succeeded"
[[ "$err" == *"dialog never appeared"* ]] || fail "vlhost without a display: $err"
WINEPREFIX=$nodisplay wineserver -w
rm -rf "$nodisplay"

if (( failures )); then exit 1; fi
echo "host ok"

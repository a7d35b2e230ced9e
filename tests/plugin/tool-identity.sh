#!/usr/bin/env bash
# The command-line tool and the plug-in in its host give the same hulls of the
# same OBJ model: both read the file's numbers correctly rounded, so every
# hull vertex and triangle agrees (compared as sets: the two readers hand the
# points over in different orders, which the vertex numbering follows).
#   tool-identity.sh HULLSMITH PREFIX BIN_DIR WORK_DIR MODEL.obj
set -euo pipefail
tool=$1
prefix=$2
bin=$3
work=$4
model=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
rm -f tool.obj host.obj
"$tool" "$model" -o tool.obj --hull-only -q
"$here/wine-run.sh" "$prefix" "$bin/vlhost.exe" --answer ok "$model" host.obj >/dev/null

# Each hull triangle as "mesh: x y z, x y z, x y z" (floats in 9 digits),
# starting at its smallest corner with the winding kept, sorted.
triangles() {
  tr -d '\r' <"$1" | awk '
    /^[og] /{ mesh = $2; next }
    /^v /{ n++; p[n] = sprintf("%.9g %.9g %.9g", $2, $3, $4); next }
    /^f / && mesh ~ /_lod1$/ {
      for (i = 2; i <= 4; i++) { split($i, part, "/"); c[i - 2] = p[part[1]] }
      first = 0
      for (i = 1; i < 3; i++) if (c[i] < c[first]) first = i
      print mesh ": " c[first] ", " c[(first + 1) % 3] ", " c[(first + 2) % 3]
    }' | LC_ALL=C sort
}
triangles tool.obj >tool.txt
triangles host.obj >host.txt
[[ -s tool.txt ]] || { echo "FAIL: the tool wrote no hull triangles"; exit 1; }
if ! cmp -s tool.txt host.txt; then
  echo "FAIL: the tool's and the plug-in's hulls of $(basename "$model") differ"
  diff tool.txt host.txt | head -20
  exit 1
fi
echo "$(wc -l <tool.txt) hull triangles identical in the tool and the plug-in"

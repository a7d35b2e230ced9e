#!/usr/bin/env bash
# The native hull library and the one inside the 32-bit Windows build must
# give bit-identical hulls: both hull_dump programs write every result bit of
# the same generated clouds (BuildHull's and the exact hull's), and the two
# files must match.
#   hull-identity.sh NATIVE_DUMP PREFIX WINDOWS_DUMP WORK_DIR
set -euo pipefail
native=$1
prefix=$2
windows=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
rm -f native.txt windows.txt
"$native" native.txt
"$here/wine-run.sh" "$prefix" "$windows" windows.txt
if ! cmp -s native.txt windows.txt; then
  echo "FAIL: the hulls differ between the native and the Windows build"
  diff native.txt windows.txt | head -40
  exit 1
fi
echo "$(grep -c ': result' native.txt) hulls identical ($(grep -c ': result 0' native.txt) built, $(grep -c ' exact-[a-z-]*: result' native.txt) of all exact)"

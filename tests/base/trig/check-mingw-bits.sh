#!/usr/bin/env bash
# Builds PrintTrigBits natively and for 32-bit Windows (i686 mingw, SSE2, no
# FMA contraction), runs the Windows build under wine and requires the same
# bits. Needs the windows group of scripts/install-deps.sh and wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="${1:-$root/build/trig-mingw}"
mkdir -p "$work"
sources=("$root/tests/base/trig/PrintTrigBits.cpp" "$root/src/base/Trig.cpp")
flags=(-O2 -ffp-contract=off -fno-fast-math -I"$root/src" -I"$root/include")
g++ "${flags[@]}" "${sources[@]}" -o "$work/print-trig-bits"
i686-w64-mingw32-g++ "${flags[@]}" -msse2 -mfpmath=sse -static "${sources[@]}" -o "$work/print-trig-bits.exe"
"$work/print-trig-bits" > "$work/native.txt"
WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wineprefix}" wine "$work/print-trig-bits.exe" | tr -d '\r' > "$work/mingw.txt"
if cmp -s "$work/native.txt" "$work/mingw.txt"; then
  echo "same bits for $(wc -l < "$work/native.txt") arguments"
else
  diff "$work/native.txt" "$work/mingw.txt" | head -20
  echo "native and mingw results differ" >&2
  exit 1
fi

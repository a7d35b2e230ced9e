#!/usr/bin/env bash
# Checks the Windows binaries' headers: 32-bit PE files, the exports of the
# plug-in and of the model library, no runtime DLLs beside the system's, and
# nothing in the plug-in that starts a thread.
#   check-binaries.sh OBJDUMP BIN_DIR
set -euo pipefail
objdump=$1
bin=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exports() { "$objdump" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p'; }
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort; }

allowed="comctl32.dll kernel32.dll msvcrt.dll user32.dll vlmodellib.dll"
for file in HullSmith.dll vlModelLib.dll vlhost.exe; do
  path=$bin/$file
  [[ -f $path ]] || { fail "$file missing"; continue; }
  [[ "$("$objdump" -f "$path")" == *"file format pei-i386"* ]] || fail "$file is not PE32 i386"
  for dll in $(imports "$path"); do
    [[ " $allowed " == *" $dll "* ]] || fail "$file depends on $dll"
  done
done

characteristics=$("$objdump" -p "$bin/HullSmith.dll" | sed -n 's/^Characteristics[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p')
(( 0x${characteristics:-0} & 0x2000 )) || fail "HullSmith.dll is not marked as a DLL"

[[ "$(exports "$bin/HullSmith.dll")" == "CreatePlugIn" ]] ||
  fail "HullSmith.dll exports: $(exports "$bin/HullSmith.dll" | tr '\n' ' ')"
expected_model_exports="vlMesh_AddTriangle vlMesh_AddVertex vlMesh_GetTriangleAt vlMesh_GetVertexAt vlMesh_SetName
vlModel_AddMesh vlModel_Create vlModel_GetMeshAt vlModel_Release vlTriangle_SetVertexIndices vlVertex_SetVertex"
[[ "$(exports "$bin/vlModelLib.dll" | sort | tr '\n' ' ')" == "$(echo $expected_model_exports | tr ' ' '\n' | sort | tr '\n' ' ')" ]] ||
  fail "vlModelLib.dll exports: $(exports "$bin/vlModelLib.dll" | tr '\n' ' ')"
# The plug-in takes exactly the nine model functions from the host.
model_imports=$("$objdump" -p "$bin/HullSmith.dll" | sed -n '/DLL Name: vlModelLib.dll/,/^$/p' | awk 'NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' | sort | tr '\n' ' ')
[[ "$model_imports" == "vlMesh_AddTriangle vlMesh_AddVertex vlMesh_GetTriangleAt vlMesh_GetVertexAt vlMesh_SetName vlModel_AddMesh vlModel_GetMeshAt vlTriangle_SetVertexIndices vlVertex_SetVertex " ]] ||
  fail "HullSmith.dll imports from vlModelLib.dll: $model_imports"

# The host allows no thread but its own: the plug-in can start none (no
# import that starts one, no thread library linked in).
thread_starts=$("$objdump" -p "$bin/HullSmith.dll" | awk 'NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' |
  grep -E '^(CreateThread|CreateRemoteThread(Ex)?|_beginthread(ex)?)$' | tr '\n' ' ' || true)
[[ -z "$thread_starts" ]] || fail "HullSmith.dll can start threads: imports $thread_starts"
symbols=$("$objdump" -t "$bin/HullSmith.dll")
[[ "$symbols" != *pthread_create* ]] || fail "HullSmith.dll contains pthread_create"

if (( failures )); then exit 1; fi
echo "binaries ok"

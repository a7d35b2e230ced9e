#!/usr/bin/env bash
# The README's first command: installs what is missing, builds the hullsmith
# tool (Release, in build/release) and hulls the example model shipped in
# examples/, writing out/props_lod1.obj and printing the report.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build

JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DHULLSMITH_BUILD_CLI=ON
cmake --build build/release -j "$JOBS" --target hullsmith

mkdir -p out
echo
echo "+ build/release/cli/hullsmith examples/props.obj -o out/props_lod1.obj"
build/release/cli/hullsmith examples/props.obj -o out/props_lod1.obj
echo
echo "out/props_lod1.obj holds the three props and, after them, their hulls"
echo "rock_lod1, barrel_lod1 and bracket_lod1. More: build/release/cli/hullsmith --help"

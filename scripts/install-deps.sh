#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing.
# Usage: scripts/install-deps.sh GROUP...   (groups: build test windows bench fuzz python)
set -euo pipefail

declare -A GROUP_PACKAGES=(
  [build]="cmake g++ make libassimp-dev"
  [test]="googletest libgtest-dev libgmock-dev libmpfr-dev libgmp-dev"
  [windows]="g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb xauth imagemagick"
  [bench]="libqhull-dev libcgal-dev libgmp-dev libmpfr-dev"
  [fuzz]="clang libclang-rt-14-dev llvm valgrind"
  [python]="python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev python3-pybind11 python3-numpy python3-scipy python3-pytest"
)

needs_i386=0
missing=()
for group in "$@"; do
  [[ -n "${GROUP_PACKAGES[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  for pkg in ${GROUP_PACKAGES[$group]}; do
    [[ "$pkg" == *:i386 ]] && needs_i386=1
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
if [[ $needs_i386 -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

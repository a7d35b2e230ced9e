#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing.
# Usage: scripts/install-deps.sh GROUP...
#   build    the library and the hullsmith tool (Release)
#   test     the unit and tool tests
#   windows  the cross-built plug-in, its host stand-in and wine to run them
#   capture  the photographs of the plug-in's dialog and of Blender (scripts/capture-dialog.sh,
#            scripts/blender-screenshot.sh)
#   bench    the benchmark against Qhull and CGAL
#   fuzz     the libFuzzer targets (clang) and the valgrind sample
#   python   the Python module (pybind11, numpy) and its tests (pytest, scipy)
#   blender  the Blender add-on's host and its tests (with python for the module)
#
# Every package a group uses is named here, down to the ones that other
# packages usually bring along (zlib's development files for Assimp, xauth for
# xvfb-run), so that nothing depends on what a machine happens to have.
# Without root, the packages are installed through sudo; where that is not
# possible (no sudo, no network), the script names the missing packages and
# exits with status 1 before anything is built.
set -euo pipefail

declare -A GROUP_PACKAGES=(
  # Compilers and build tools; Assimp's CMake targets link zlib and minizip by
  # path, so their development files are named too.
  [build]="cmake make gcc g++ libc6-dev pkgconf libassimp-dev zlib1g-dev libminizip-dev libdraco-dev"
  # GoogleTest and GoogleMock; MPFR and GMP check the correctly rounded
  # trigonometry; GMP and CGAL check the exact hull.
  [test]="googletest libgtest-dev libgmock-dev libmpfr-dev libgmp-dev libcgal-dev libboost-dev"
  # MinGW-w64 for i686 (the metapackages bring both thread models), and wine
  # with its 32-bit half, which also holds the prefix tools (wineboot,
  # wineserver).
  [windows]="g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386 libwine:i386"
  # Xvfb and its tools; wine's own fonts (without Marlett the caption's close
  # box is drawn as "r"); Mesa's software OpenGL draws Blender's window there.
  [capture]="xvfb xauth x11-utils imagemagick fonts-wine libgl1-mesa-dri libglx-mesa0"
  [bench]="libqhull-dev libqhull-r8.0 libcgal-dev libgmp-dev libmpfr-dev libboost-dev"
  # clang with its sanitizer and libFuzzer runtimes, llvm's tools, valgrind.
  [fuzz]="clang clang-14 libclang-rt-14-dev llvm valgrind"
  # The module's build (headers, pybind11, setuptools in a venv) and its
  # tests (pytest; scipy, whose Qhull the tests compare with).
  [python]="python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel pybind11-dev python3-pybind11 python3-numpy python3-scipy python3-pytest"
  # Blender 3.4 runs Debian's own Python 3.11 and numpy, so the module built
  # for python3 loads in it.
  [blender]="blender python3-numpy"
)

needs_i386=0
missing=()
for group in "$@"; do
  [[ -n "${GROUP_PACKAGES[$group]+x}" ]] || { echo "install-deps: unknown group '$group'" >&2; exit 2; }
  for pkg in ${GROUP_PACKAGES[$group]}; do
    [[ "$pkg" == *:i386 ]] && needs_i386=1
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      [[ " ${missing[*]-} " == *" $pkg "* ]] || missing+=("$pkg")
    fi
  done
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

cannot_install() {
  {
    echo "install-deps: $1"
    echo "install-deps: these Debian packages are needed and missing:"
    echo "    ${missing[*]}"
    if [[ $needs_i386 -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "install-deps: (the :i386 packages need 'dpkg --add-architecture i386' first)"
    fi
    echo "install-deps: install them as root, e.g."
    echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
}

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || cannot_install "not running as root, and sudo is not installed"
  SUDO=(sudo)
fi
if [[ $needs_i386 -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386 || cannot_install "could not add the i386 architecture"
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq || cannot_install "apt-get update failed (no network, or no permission?)"
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
  || cannot_install "apt-get install failed"

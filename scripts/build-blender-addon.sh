#!/usr/bin/env bash
# Builds the Blender add-on: the Python module compiled for the Python that
# Blender runs (Debian's /usr/bin/python3, not another python3 earlier on the
# PATH), packed with the add-on into one zip that Preferences > Add-ons >
# Install... takes. The last line of output is the zip's path.
#   scripts/build-blender-addon.sh [BUILD_DIR]     (default build/blender-addon)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(realpath -m "${1:-build/blender-addon}")

scripts/install-deps.sh build python blender >&2

# A module only loads in the Python it was built for: check that Blender's
# is the /usr/bin/python3 we build with.
blender_tag=$(blender -b --factory-startup --python-expr \
  'import sysconfig; print("HULLSMITH-TAG", sysconfig.get_config_var("EXT_SUFFIX"))' 2>/dev/null |
  sed -n 's/^HULLSMITH-TAG //p')
python_tag=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
if [[ -z $blender_tag ]]; then
  echo "build-blender-addon: could not ask Blender for its Python" >&2
  exit 1
fi
if [[ $blender_tag != "$python_tag" ]]; then
  echo "build-blender-addon: Blender runs a Python with modules *$blender_tag, python3 builds *$python_tag" >&2
  exit 1
fi

stage=$work/stage
rm -rf "$stage"
mkdir -p "$stage"
HULLSMITH_CMAKE_BUILD_DIR=$work/library HULLSMITH_BUILD_JOBS=${JOBS:-4} PIP_ROOT_USER_ACTION=ignore \
  /usr/bin/python3 -m pip install --quiet --no-build-isolation --no-index --no-deps --no-compile \
  --target "$stage/module" "$root/python" >&2

addon=$stage/zip/hullsmith_lod
mkdir -p "$addon"
cp "$root"/blender/hullsmith_lod/*.py "$addon/"
cp -r "$stage/module/hullsmith" "$addon/hullsmith"
find "$addon" -name __pycache__ -prune -exec rm -rf {} +
ls "$addon"/hullsmith/_hullsmith"$python_tag" >/dev/null

zip=$work/hullsmith_lod.zip
rm -f "$zip"
(cd "$stage/zip" && /usr/bin/python3 -m zipfile -c "$zip" hullsmith_lod)
echo "$zip"

#!/usr/bin/env bash
# The Python package as a user installs it: README.md's `pip install` line,
# run as written in a fresh virtual environment on Debian's /usr/bin/python3
# that sees Debian's Pillow and numpy (--system-site-packages), with pip kept
# off the network (PIP_NO_INDEX). Against an installed, then moved tree, in
# an empty environment, the package imports and converts a photograph into
# CMYK, identical to the installed tool's TIFF, with the library found each
# way the package looks for it: ZIZAVAZ_LIBRARY, lib/ of the tree the package
# is installed in, the loader's path. Reuses build/host
# (scripts/run-tests.sh). About 10 s on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build/host ] || cmake --preset host
cmake --build build/host -j4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install build/host --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

line=$(sed -n -E 's/^    (pip install .*\.\/python)$/\1/p' README.md)
if [ -z "$line" ]; then
  echo "ci-python: README.md has no 'pip install ... ./python' line"
  exit 1
fi
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
(export PIP_NO_INDEX=1 PATH="$work/venv/bin:$PATH" && eval "$line" >/dev/null)
echo "ci-python: README's '$line' ok, offline, in a --system-site-packages venv"
# The same package inside the installed tree, as PREFIX/lib/python3/...
site=$prefix/lib/python3/site-packages
PIP_NO_INDEX=1 "$work/venv/bin/pip" install --no-build-isolation --quiet --target "$site" ./python

photo=/usr/share/backgrounds/mate/nature/YellowFlower.jpg
env -i "$prefix/bin/zizavaz" convert "$photo" "$work/tool.tif" --to default_cmyk.icc --quiet

# convert WHO PYTHON [VARIABLE=VALUE...]: the package converts the photograph
# as the tool did, from outside the source tree, with only the given variables.
convert() {
  local who=$1 python=$2 output
  shift 2
  if ! output=$(cd "$work" && env -i "$@" "$python" - "$photo" "$work/tool.tif" 2>&1 <<'PY'
import sys
from PIL import Image
import zizavaz

with Image.open(sys.argv[1]) as im:
    cmyk = zizavaz.convert(im, to="default_cmyk.icc")
with Image.open(sys.argv[2]) as tool:
    assert cmyk.mode == "CMYK" and cmyk.tobytes() == tool.tobytes(), "differs from the tool's TIFF"
    assert cmyk.info["icc_profile"] == tool.info["icc_profile"], "another profile than the tool's"
print(zizavaz.__file__, zizavaz.library_path())
PY
  ); then
    echo "ci-python: the package ($who) failed:"
    echo "$output"
    exit 1
  fi
  echo "ci-python: converts as the tool does, library found by $who: $output"
}
convert ZIZAVAZ_LIBRARY "$work/venv/bin/python" ZIZAVAZ_LIBRARY="$prefix/lib/libzizavaz.so.1"
convert "the tree's lib/" /usr/bin/python3 PYTHONPATH="$site"
convert "the loader's path" "$work/venv/bin/python" LD_LIBRARY_PATH="$prefix/lib"

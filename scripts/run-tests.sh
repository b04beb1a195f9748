#!/usr/bin/env bash
# The whole test suite of the Linux host build: configure, build, ctest,
# then pytest on the Python package over that build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host
cmake --build --preset host
ctest --preset host
# The Python package against that build; pytest exits non-zero, 5, when it collects no test.
ZIZAVAZ_LIBRARY=build/host/lib/libzizavaz.so.1 /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests

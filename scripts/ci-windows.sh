#!/usr/bin/env bash
# The export-level suites against the shipped Windows DLLs: the mingw32
# build's ZIZAVAZ.dll (with its default module davadur.dll when built),
# loaded into 32-bit Linux test programs by our own PE loader (tests/pe),
# the fake modules built with mingw as DLLs. ctest label win32.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset mingw32
cmake --build --preset mingw32
cmake --preset win32
cmake --build --preset win32
ctest --preset win32 -L win32

#!/usr/bin/env bash
# The export-level suites against the shipped 64-bit Windows DLLs: the
# mingw64 build's ZIZAVAZ.dll with its default module davadur.dll and the
# forwarding KELMSPOOL.dll, loaded into 64-bit Linux test programs by our
# own PE loader (tests/pe), the fake modules built with the x64 mingw as
# DLLs; ctest label win64. Runs after scripts/ci-mingw64.sh, whose build it
# reuses (and makes, when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

# Little CMS 2.19.1 (the DLL's) is the reference engine here too, from the
# same archive as the cross build's.
source scripts/lcms2-archive.sh
if [ ! -f build/mingw64/bin/ZIZAVAZ.dll ]; then
  cmake --preset mingw64 "${lcms2[@]}"
fi
cmake --build --preset mingw64
cmake --preset win64 "${lcms2[@]}"
cmake --build --preset win64
ctest --preset win64 -L win64

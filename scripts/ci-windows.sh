#!/usr/bin/env bash
# The export-level suites against the shipped Windows DLLs: the mingw32
# build's ZIZAVAZ.dll with its default module davadur.dll and the
# forwarding KELMSPOOL.dll, loaded into 32-bit Linux test programs by our
# own PE loader (tests/pe), the fake modules built with mingw as DLLs;
# ctest label win32. Runs after scripts/ci-mingw32.sh, whose build it
# reuses (and makes, when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

# Little CMS 2.19.1 (the DLL's) is the reference engine here too, from the
# same archive as the cross build's.
source scripts/lcms2-archive.sh
if [ ! -f build/mingw32/bin/ZIZAVAZ.dll ]; then
  cmake --preset mingw32 "${lcms2[@]}"
fi
cmake --build --preset mingw32
cmake --preset win32 "${lcms2[@]}"
cmake --build --preset win32
ctest --preset win32 -L win32

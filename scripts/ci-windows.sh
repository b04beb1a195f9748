#!/usr/bin/env bash
# The export-level suites against the shipped Windows DLLs: the mingw32
# build's ZIZAVAZ.dll with its default module davadur.dll and the
# forwarding KELMSPOOL.dll, loaded into 32-bit Linux test programs by our
# own PE loader (tests/pe), the fake modules built with mingw as DLLs;
# ctest label win32. With the argument win64, the same against the
# mingw64 build's x64 DLLs in 64-bit test programs (label win64). Runs
# after scripts/ci-mingw.sh win32 (win64), whose build it reuses (and
# makes, when missing).
#   ci-windows.sh [win32|win64]
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-win32}
case $variant in
  win32) mingw=mingw32 ;;
  win64) mingw=mingw64 ;;
  *) echo "ci-windows: unknown variant $variant (win32 or win64)" >&2; exit 2 ;;
esac

# Little CMS 2.19.1 (the DLL's) is the reference engine here too, from the
# same archive as the cross build's.
source scripts/lcms2-archive.sh
if [ ! -f build/$mingw/bin/ZIZAVAZ.dll ]; then
  cmake --preset $mingw "${lcms2[@]}"
fi
cmake --build --preset $mingw
cmake --preset $variant "${lcms2[@]}"
cmake --build --preset $variant
ctest --preset $variant -L $variant

#!/usr/bin/env bash
# Cross build of ZIZAVAZ.dll for 32-bit Windows and the check of its PE
# image against src/exports.txt: exports and ordinals, the __stdcall return
# of every export, the imported libraries, the DllMain that the entry point
# calls, and the import library as a host sees it. Needs g++-mingw-w64-i686,
# binutils-mingw-w64-i686, python3-pefile and python3-capstone
# (scripts/install-deps.sh); check-pe.py runs on /usr/bin/python3, which
# sees those Debian modules.
set -euo pipefail
cd "$(dirname "$0")/.."

# Little CMS comes from the release archive beside the clone
# (../shared/third_party/), as these machines cannot reach the upstream
# repository; ZIZAVAZ_LCMS2_ARCHIVE in the environment names another one.
archive=${ZIZAVAZ_LCMS2_ARCHIVE:-../shared/third_party/lcms2-2.19.1.tar.gz}
if [ -f "$archive" ]; then
  cmake --preset mingw32 -DZIZAVAZ_LCMS2_ARCHIVE="$(realpath "$archive")"
else
  echo "ci-mingw32: no $archive; fetching lcms2 from its upstream repository" >&2
  cmake --preset mingw32
fi
cmake --build --preset mingw32
scripts/check-pe.py --self-test
scripts/check-pe.py --exports src/exports.txt --module ZIZAVAZ.dll \
  --import KERNEL32.dll --import msvcrt.dll --import KELMSPOOL.dll=RegOpenKeyExA,RegQueryValueExA,RegCloseKey \
  --map build/mingw32/src/platform/windows/ZIZAVAZ.map --dllmain frame/dllmain.cpp \
  --host build/mingw32/bin/zizavaz_link_check.exe \
  build/mingw32/bin/ZIZAVAZ.dll

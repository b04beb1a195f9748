#!/usr/bin/env bash
# Cross build of ZIZAVAZ.dll for 32-bit Windows and the check of its PE
# image: exports and ordinals, the __stdcall return of every export, the
# imported libraries, the DllMain that the entry point calls, and the import
# library as a host sees it. Needs g++-mingw-w64-i686 and
# binutils-mingw-w64-i686 (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset mingw32
cmake --build --preset mingw32
python3 scripts/check-pe.py --self-test
python3 scripts/check-pe.py \
  --map build/mingw32/src/platform/windows/ZIZAVAZ.map \
  --host build/mingw32/bin/zizavaz_link_check.exe \
  build/mingw32/bin/ZIZAVAZ.dll

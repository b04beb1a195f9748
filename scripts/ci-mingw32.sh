#!/usr/bin/env bash
# Cross build of ZIZAVAZ.dll for 32-bit Windows and the check of its PE
# image: exports and ordinals, the __stdcall return of every export, the
# imported libraries, the DllMain that the entry point calls, and the import
# library as a host sees it. Needs g++-mingw-w64-i686 and
# binutils-mingw-w64-i686 (scripts/install-deps.sh).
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
python3 scripts/check-pe.py --self-test
python3 scripts/check-pe.py \
  --map build/mingw32/src/platform/windows/ZIZAVAZ.map \
  --host build/mingw32/bin/zizavaz_link_check.exe \
  build/mingw32/bin/ZIZAVAZ.dll

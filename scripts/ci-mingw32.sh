#!/usr/bin/env bash
# Cross build for 32-bit Windows: ZIZAVAZ.dll, davadur.dll (on Little CMS
# built from source), the forwarding KELMSPOOL.dll and the release zip; the
# PE check of the three DLLs against their export lists (exports and
# ordinals, the __stdcall return of every export, forwarders, the imported
# libraries, ZIZAVAZ.dll's DllMain and import library), the same check
# finding the faults planted in copies of davadur.dll and KELMSPOOL.dll, the
# zip's file list and DLLs, hosts linked against the zip's import libraries
# through its CMake package (lib/ZIZAVAZ.lib by clang and lld-link, as an
# MSVC toolchain links), and the zip's bytes from a second build in another
# directory. Needs g++-mingw-w64-i686, binutils-mingw-w64-i686, llvm,
# clang, lld, python3-pefile and python3-capstone (scripts/install-deps.sh);
# check-pe.py runs on /usr/bin/python3, which sees those Debian modules.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lcms2-archive.sh
source scripts/mingw-stage.sh
if [ ${#lcms2[@]} -eq 0 ]; then
  echo "ci-mingw32: no $archive; fetching lcms2 from its upstream repository" >&2
fi
mingw_build mingw32
mingw_hosts mingw32 win32 i686-pc-windows-msvc

b=build/mingw32
spooler=src/platform/windows/kelmspool_forward.txt
zizavaz=(--exports src/exports.txt --module ZIZAVAZ.dll
  --import KERNEL32.dll --import msvcrt.dll --import KELMSPOOL.dll=@$spooler)
davadur=(--exports cmm/davadur/exports.txt --module davadur.dll --import KERNEL32.dll --import msvcrt.dll)
kelmspool=(--exports $spooler --module KELMSPOOL.dll)

scripts/check-pe.py --self-test
scripts/check-pe.py "${zizavaz[@]}" --map $b/src/ZIZAVAZ.map --dllmain frame/dllmain.cpp \
  --host $b/bin/zizavaz_link_check.exe --host "$msvc_host" --version "$version" $b/bin/ZIZAVAZ.dll
scripts/check-pe.py "${davadur[@]}" --version "$version" $b/bin/davadur.dll
scripts/check-pe.py "${kelmspool[@]}" $b/optional/KELMSPOOL.dll
# The copies with planted faults (tests/windows/CMakeLists.txt).
scripts/check-pe.py "${davadur[@]}" --version "$version" $b/planted/davadur/davadur.dll \
  --expect "CMDeleteTransform: ret at" --expect "unexpected export cmsGetEncodedCMMversion" \
  --expect "imports from ADVAPI32.dll (GetUserNameA)" --expect "no VERSIONINFO resource"
scripts/check-pe.py "${kelmspool[@]}" $b/planted/kelmspool/KELMSPOOL.dll \
  --expect "unexpected export RegEnumKeyExA" \
  --expect "export RegCloseKey forwards to KERNEL32.RegCloseKey, expected ADVAPI32.RegCloseKey" \
  --expect "but every export is a forwarder"

mingw_check_zip mingw32 win32
mingw_same_bytes mingw32 win32

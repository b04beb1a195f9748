#!/usr/bin/env bash
# The Windows cross build of one architecture: ZIZAVAZ.dll, davadur.dll (on
# Little CMS built from source), the forwarding KELMSPOOL.dll and the
# release zip zizavaz-VERSION-ARCH.zip; the PE check's own self-test and its
# check of the three DLLs against their export lists (exports and ordinals;
# on x86 the __stdcall return of every export, on x64 an unwind table entry
# for every export and 6.0 as the oldest Windows; forwarders; the imported
# libraries; ZIZAVAZ.dll's DllMain and import library), the same check
# finding the faults planted in copies of the DLLs (tests/pe_checks), the
# zip's file list and DLLs, hosts linked against the zip's import libraries
# through its CMake package (lib/ZIZAVAZ.lib by clang and lld-link, as an
# MSVC toolchain links), and the zip's bytes from a second build in another
# directory. Needs g++-mingw-w64-i686 (x86-64), binutils-mingw-w64-i686
# (x86-64), llvm, clang, lld, python3-pefile and python3-capstone
# (scripts/install-deps.sh); check-pe.py runs on /usr/bin/python3, which
# sees those Debian modules.
#   ci-mingw.sh [win32|win64]
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-win32}
case $arch in
  win32) preset=mingw32 pe=() msvc_target=i686-pc-windows-msvc ;;
  win64) preset=mingw64 pe=(--arch x64) msvc_target=x86_64-pc-windows-msvc ;;
  *) echo "ci-mingw: unknown architecture $arch (win32 or win64)" >&2; exit 2 ;;
esac

source scripts/lcms2-archive.sh
source scripts/mingw-stage.sh
if [ ${#lcms2[@]} -eq 0 ]; then
  echo "ci-mingw: no $archive; fetching lcms2 from its upstream repository" >&2
fi
mingw_build $preset
mingw_hosts $preset $arch $msvc_target

b=build/$preset
spooler=src/platform/windows/kelmspool_forward.txt
zizavaz=("${pe[@]}" --exports src/exports.txt --module ZIZAVAZ.dll
  --import KERNEL32.dll --import msvcrt.dll --import KELMSPOOL.dll=@$spooler)
davadur=("${pe[@]}" --exports cmm/davadur/exports.txt --module davadur.dll --import KERNEL32.dll --import msvcrt.dll)
kelmspool=("${pe[@]}" --exports $spooler --module KELMSPOOL.dll)

scripts/check-pe.py --self-test "${pe[@]}"
scripts/check-pe.py "${zizavaz[@]}" --map $b/src/ZIZAVAZ.map --dllmain frame/dllmain.cpp \
  --host $b/bin/zizavaz_link_check.exe --host "$msvc_host" --version "$version" $b/bin/ZIZAVAZ.dll
scripts/check-pe.py "${davadur[@]}" --version "$version" $b/bin/davadur.dll
scripts/check-pe.py "${kelmspool[@]}" $b/optional/KELMSPOOL.dll

# The copies with planted faults (tests/pe_checks/CMakeLists.txt).
if [ $arch = win32 ]; then
  scripts/check-pe.py "${davadur[@]}" --version "$version" $b/planted/davadur/davadur.dll \
    --expect "CMDeleteTransform: ret at" --expect "unexpected export cmsGetEncodedCMMversion" \
    --expect "imports from ADVAPI32.dll (GetUserNameA)" --expect "no VERSIONINFO resource"
  scripts/check-pe.py "${kelmspool[@]}" $b/planted/kelmspool/KELMSPOOL.dll \
    --expect "unexpected export RegEnumKeyExA" \
    --expect "export RegCloseKey forwards to KERNEL32.RegCloseKey, expected ADVAPI32.RegCloseKey" \
    --expect "but every export is a forwarder"
else
  scripts/check-pe.py "${zizavaz[@]}" $b/planted_pe/zizavaz_no_unwind/ZIZAVAZ.dll \
    --expect "CloseColorProfile: no unwind table entry covers its code"
fi

mingw_check_zip $preset $arch
mingw_same_bytes $preset $arch

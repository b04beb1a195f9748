#!/usr/bin/env bash
# Cross build for 64-bit Windows: ZIZAVAZ.dll, davadur.dll (on Little CMS
# built from source), the forwarding KELMSPOOL.dll and the release zip
# zizavaz-VERSION-win64.zip; the PE check of the three DLLs as x64 images
# against their export lists (exports and ordinals, undecorated; an unwind
# table entry for every export; forwarders; the imported libraries;
# ZIZAVAZ.dll's DllMain and import library; 6.0 as the oldest Windows),
# the check's own self-test and the copy of ZIZAVAZ.dll with an export
# missing from the unwind table, the zip's file list and DLLs, hosts linked
# against the zip's import libraries through its CMake package (as
# ci-mingw32.sh), and the zip's bytes from a second build in another
# directory. Needs g++-mingw-w64-x86-64, binutils-mingw-w64-x86-64, llvm,
# clang, lld, python3-pefile and python3-capstone (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lcms2-archive.sh
source scripts/mingw-stage.sh
mingw_build mingw64
mingw_hosts mingw64 win64 x86_64-pc-windows-msvc

b=build/mingw64
spooler=src/platform/windows/kelmspool_forward.txt
zizavaz=(--arch x64 --exports src/exports.txt --module ZIZAVAZ.dll
  --import KERNEL32.dll --import msvcrt.dll --import KELMSPOOL.dll=@$spooler)
davadur=(--arch x64 --exports cmm/davadur/exports.txt --module davadur.dll --import KERNEL32.dll --import msvcrt.dll)
kelmspool=(--arch x64 --exports $spooler --module KELMSPOOL.dll)

scripts/check-pe.py --self-test --arch x64
scripts/check-pe.py "${zizavaz[@]}" --map $b/src/ZIZAVAZ.map --dllmain frame/dllmain.cpp \
  --host $b/bin/zizavaz_link_check.exe --host "$msvc_host" --version "$version" $b/bin/ZIZAVAZ.dll
scripts/check-pe.py "${davadur[@]}" --version "$version" $b/bin/davadur.dll
scripts/check-pe.py "${kelmspool[@]}" $b/optional/KELMSPOOL.dll
# The copy with an export left out of the unwind table (tests/windows).
scripts/check-pe.py "${zizavaz[@]}" $b/planted_pe/zizavaz_no_unwind/ZIZAVAZ.dll \
  --expect "CloseColorProfile: no unwind table entry covers its code"

mingw_check_zip mingw64 win64
mingw_same_bytes mingw64 win64

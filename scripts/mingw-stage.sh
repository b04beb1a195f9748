# Sourced by the Windows cross-build stages (ci-mingw.sh win32|win64):
# the build of a preset with its zip, the zip's check against the DLLs the
# PE check passed, and the zip's bytes from a second build in another
# directory. Expects `lcms2` (scripts/lcms2-archive.sh).

# mingw_build PRESET: configures and builds PRESET with its zip, and sets
# `version` to the project's, as the configure step read it from zizavaz.h.
mingw_build() {
  cmake --preset "$1" "${lcms2[@]}"
  cmake --build --preset "$1" --target all dist
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$1/CMakeCache.txt")
}

# mingw_hosts PRESET ARCH MSVC_TARGET: hosts built against the unpacked zip
# through its CMake package, as an integrator would: one with an MSVC-ABI
# toolchain (clang for MSVC_TARGET, lld-link, no C runtime) on
# lib/ZIZAVAZ.lib, and the examples with MinGW on lib/ZIZAVAZ.dll.a. Sets
# `msvc_host` to the first one, whose import table check-pe.py --host reads;
# removes its directory at exit.
mingw_hosts() {
  local zip=build/$1/zizavaz-$version-$2.zip package
  hosts=$(mktemp -d)
  trap 'rm -rf "$hosts"' EXIT
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$hosts/zip"
  package=(-G Ninja -Dzizavaz_DIR="$hosts/zip/lib/cmake/zizavaz")
  cmake -S tests/pe_checks/msvc_host -B "$hosts/msvc" --toolchain "$PWD/tests/pe_checks/msvc_host/toolchain.cmake" \
    "${package[@]}" -DZZ_MSVC_TARGET="$3" -DZZ_EXPORTS_INC="$PWD/build/$1/generated/zizavaz_exports.inc" >/dev/null
  cmake --build "$hosts/msvc" >/dev/null
  cmake -S "$hosts/zip/examples" -B "$hosts/mingw" --toolchain "$PWD/cmake/toolchain-$1.cmake" "${package[@]}" >/dev/null
  cmake --build "$hosts/mingw" >/dev/null
  msvc_host=$hosts/msvc/msvc_host.exe
}

# mingw_check_zip PRESET ARCH: the zip's file list and DLLs.
mingw_check_zip() {
  local b=build/$1
  scripts/check-dist.py --self-test "$b/zizavaz-$version-$2.zip" \
    --dll bin/ZIZAVAZ.dll=$b/bin/ZIZAVAZ.dll --dll bin/davadur.dll=$b/bin/davadur.dll \
    --dll optional/KELMSPOOL.dll=$b/optional/KELMSPOOL.dll
}

# mingw_same_bytes PRESET ARCH: the same bytes from the same sources in
# another directory.
mingw_same_bytes() {
  local zip=build/$1/zizavaz-$version-$2.zip copy
  copy=$(mktemp -d)
  git ls-files -z --cached --others --exclude-standard | xargs -0 tar c | tar x -C "$copy"
  (cd "$copy" && cmake --preset "$1" "${lcms2[@]}" >/dev/null && cmake --build --preset "$1" --target dist >/dev/null)
  if ! cmp "$zip" "$copy/$zip"; then
    echo "$(basename "$0" .sh): the zip built in $copy differs from $zip" >&2
    return 1
  fi
  rm -rf "$copy"
  echo "$(basename "$0" .sh): $zip is the same bytes when built in another directory"
}

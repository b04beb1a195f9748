#!/usr/bin/env bash
# The examples built as a user would, against the installed tree: once with
# pkg-config, once with find_package(zizavaz). The tree is installed, then
# moved (both packages are relocatable), and each example runs with an empty
# environment: no LD_LIBRARY_PATH, no ZIZAVAZ_* variable. Reuses build/host
# (scripts/run-tests.sh). About 15 s on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build/host ] || cmake --preset host
cmake --build build/host -j4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install build/host --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
libdir=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --variable=libdir zizavaz)

# run NAME BINARY PATTERN: exit status 0 and PATTERN in the output.
run() {
  local output
  if ! output=$(env -i "$2" 2>&1); then
    echo "ci-examples: $1 failed:"
    echo "$output"
    exit 1
  fi
  if ! grep -qE "$3" <<<"$output"; then
    echo "ci-examples: $1 printed no line matching '$3':"
    echo "$output"
    exit 1
  fi
  echo "ci-examples: $1 ok"
}

check() {
  local how=$1 dir=$2
  run "inspect ($how)" "$dir/inspect" "^class +'mntr'"
  run "convert ($how)" "$dir/convert" "^pure red -> C 0 M 2[0-9][0-9] Y 2[0-9][0-9]"
  run "lab2cmyk ($how)" "$dir/lab2cmyk" "^Lab 0000 8080 8080 -> CMYK"
}

mkdir "$work/pkg-config"
for example in inspect convert lab2cmyk; do
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -pedantic -Werror examples/$example.c -o "$work/pkg-config/$example" \
    $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zizavaz) -Wl,-rpath,"$libdir"
done
check pkg-config "$work/pkg-config"

cmake -S examples -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check find_package "$work/cmake"

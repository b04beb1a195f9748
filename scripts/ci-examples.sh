#!/usr/bin/env bash
# The examples built as a user would, against the installed tree: once with
# pkg-config, once with find_package(zizavaz) from the examples the tree
# installs under share/doc/zizavaz/examples/. The tree is installed, then
# moved (both packages are relocatable), and each example runs with an empty
# environment: no LD_LIBRARY_PATH, no ZIZAVAZ_* variable. README.md's
# pkg-config lines run as written, the one without a run path failing as it
# says; the header's version macros match pkg-config's. Reuses build/host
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

cmake -S "$prefix/share/doc/zizavaz/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check find_package "$work/cmake"

# README.md's lines, as written, on examples/inspect.c as prog.c, in an
# environment that holds only PATH and PKG_CONFIG_PATH.
mapfile -t lines < <(sed -n -E 's/^    ((cc prog\.c|LD_LIBRARY_PATH=).*)/\1/p' README.md)
if [ ${#lines[@]} -ne 3 ]; then
  echo "ci-examples: README.md no longer has the three pkg-config lines (cc, cc -Wl,-rpath, LD_LIBRARY_PATH):"
  printf '  %s\n' "${lines[@]}"
  exit 1
fi
mkdir "$work/readme"
cp examples/inspect.c "$work/readme/prog.c"
cp examples/example_profiles.h "$work/readme/"
readme() { (cd "$work/readme" && env -i PATH="$PATH" PKG_CONFIG_PATH="$prefix/lib/pkgconfig" bash -c "$1" 2>&1); }
readme "${lines[0]}"
if output=$(readme ./a.out) || ! grep -q 'libzizavaz.so.1: cannot open shared object file' <<<"$output"; then
  echo "ci-examples: README says '${lines[0]}' builds a program the loader cannot start; it printed:"
  echo "$output"
  exit 1
fi
echo "ci-examples: README's '${lines[0]}' builds a program the loader cannot start, as it says"
for line in "${lines[2]}" "${lines[1]} && ./a.out"; do
  if ! output=$(readme "$line") || ! grep -qE "^class +'mntr'" <<<"$output"; then
    echo "ci-examples: README's '$line' failed:"
    echo "$output"
    exit 1
  fi
  echo "ci-examples: README's '$line' ok"
done

# The version macros of the installed header are the package's version.
printf '#include <stdio.h>\n#include "zizavaz.h"\nint main(void) {\n%s\n}\n' \
  '    printf("%d.%d.%d\n", ZIZAVAZ_VERSION_MAJOR, ZIZAVAZ_VERSION_MINOR, ZIZAVAZ_VERSION_PATCH); return 0;' \
  >"$work/version.c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$work/version.c" -o "$work/version" \
  $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags zizavaz)
header=$("$work/version")
package=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion zizavaz)
if [ "$header" != "$package" ]; then
  echo "ci-examples: zizavaz.h says version $header, pkg-config $package"
  exit 1
fi
echo "ci-examples: zizavaz.h's version macros are the package's $package"

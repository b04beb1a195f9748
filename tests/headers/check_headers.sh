#!/usr/bin/env bash
# Each public header compiled alone, as C99 and as C++ with -pedantic
# -Werror, and with the record layouts checked (as C11 and C++): on this
# host (LP64), in 32 bits (gcc -m32), and with mingw for 32-bit and 64-bit
# Windows (ILP32 and LLP64), with and without <windows.h> included first.
#   check_headers.sh INCLUDE_DIR LAYOUT_CHECKS_H
set -uo pipefail
include=$1
layout=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ran=0

# compile NAME CC FLAGS... : the source on stdin
compile() {
  local name=$1 cc=$2
  shift 2
  local ext=c
  [[ $cc == *++ ]] && ext=cpp
  cat >"$work/t.$ext"
  ran=$((ran + 1))
  if ! "$cc" -fsyntax-only -Wall -Wextra -pedantic -Werror -I"$include" "$@" "$work/t.$ext" 2>"$work/err"; then
    echo "FAIL: $name"
    sed 's/^/    /' "$work/err" | head -20
    failed=1
  fi
}

targets=("host|gcc|g++|" "m32|gcc|g++|-m32")
if command -v i686-w64-mingw32-gcc >/dev/null; then
  targets+=("mingw|i686-w64-mingw32-gcc|i686-w64-mingw32-g++|" "mingw+windows.h|i686-w64-mingw32-gcc|i686-w64-mingw32-g++|windows")
  if command -v x86_64-w64-mingw32-gcc >/dev/null; then
    targets+=("mingw64|x86_64-w64-mingw32-gcc|x86_64-w64-mingw32-g++|"
              "mingw64+windows.h|x86_64-w64-mingw32-gcc|x86_64-w64-mingw32-g++|windows")
  else
    echo "x86_64-w64-mingw32-gcc not found: the x64 Windows rows are not checked" >&2
  fi
else
  echo "i686-w64-mingw32-gcc not found: the Windows rows are not checked" >&2
  exit 77
fi

for header in zizavaz_types.h zizavaz.h zizavaz_cmm.h; do
  for target in "${targets[@]}"; do
    IFS='|' read -r tname cc cxx extra <<<"$target"
    flags=()
    first=""
    if [[ $extra == windows ]]; then first="#include <windows.h>"; elif [[ -n $extra ]]; then flags=("$extra"); fi
    alone=$(printf '%s\n#include "%s"\nint zz_unused;\n' "$first" "$header")
    checked=$(printf '%s\n#include "%s"\n#include "%s"\n' "$first" "$header" "$layout")
    compile "$header alone, C99, $tname" "$cc" -std=c99 "${flags[@]}" <<<"$alone"
    compile "$header alone, C++11, $tname" "$cxx" -std=c++11 "${flags[@]}" <<<"$alone"
    compile "$header layouts, C11, $tname" "$cc" -std=c11 "${flags[@]}" <<<"$checked"
    compile "$header layouts, C++11, $tname" "$cxx" -std=c++11 "${flags[@]}" <<<"$checked"
  done
done
# The last-error comparison as zizavaz_types.h tells callers to write it.
for target in "${targets[@]}"; do
  IFS='|' read -r tname cc cxx extra <<<"$target"
  flags=()
  first=""
  if [[ $extra == windows ]]; then first="#include <windows.h>"; elif [[ -n $extra ]]; then flags=("$extra"); fi
  compared=$(printf '%s\n#include "zizavaz.h"\nint zz_failed(void);\nint zz_failed(void) {\n%s\n}\n' "$first" \
    '    return GetLastError() == (DWORD)E_INVALIDARG || GetLastError() == (DWORD)E_OUTOFMEMORY;')
  compile "last error against E_*, C99, $tname" "$cc" -std=c99 -Wsign-compare "${flags[@]}" <<<"$compared"
  compile "last error against E_*, C++11, $tname" "$cxx" -std=c++11 -Wsign-compare "${flags[@]}" <<<"$compared"
done
echo "$ran compilations"
exit $failed

#!/usr/bin/env bash
# The reliability stages of CI, each timed:
#   asan    the whole test suite under AddressSanitizer + UBSan (leaks on)
#   tsan    the threaded tests (ctest -L threads) under ThreadSanitizer
#   host32  the whole test suite built with -m32 (ILP32, as the DLL is)
#   fuzz    every fuzz target (seven) for ZZ_FUZZ_SECONDS (default 45) seconds on
#           all cores, lcms2 built from source and instrumented for it
#   static  clang-tidy and cppcheck on src/, cmm/ and tools/ (needs build/host's
#           compile_commands.json, made by the host configure), and
#           clang-format on every C and C++ file
#
#   scripts/ci-reliability.sh [stage...]      (default: all, in this order)
#
# Build directories are build/<preset>: the test presets (and the
# sanitizer options they set) name those directories, so they are fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan tsan host32 fuzz static)

run_stage() {
  case "$1" in
    asan | tsan | host32)
      cmake --preset "$1" >/dev/null
      cmake --build --preset "$1"
      if [ "$1" = tsan ]; then
        ctest --preset tsan -L threads
      else
        ctest --preset "$1"
      fi ;;
    fuzz)
      bash scripts/fuzz.sh "${ZZ_FUZZ_SECONDS:-45}" ;;
    static)
      bash scripts/static-analysis.sh build/host ;;
    *)
      echo "unknown stage $1" >&2
      return 2 ;;
  esac
}

for stage in "${stages[@]}"; do
  start=$(date +%s)
  echo "=== reliability: $stage"
  run_stage "$stage"
  echo "=== reliability: $stage passed in $(( $(date +%s) - start )) s"
done

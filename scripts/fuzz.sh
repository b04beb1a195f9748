#!/usr/bin/env bash
# Runs the libFuzzer targets, each for a bounded time, over the seed corpora
# in fuzz/corpus/<target>/ (seeds are read, never added to: new inputs go to
# a work corpus in the build directory).
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Default 60 s per target, all targets. Builds the fuzz preset into
# build/fuzz (ZZ_FUZZ_BUILD_DIR overrides). Prints the executions of each
# target; exits non-zero on the first crash, leak, timeout or oracle
# failure, with the reproducer under <build>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${ZZ_FUZZ_BUILD_DIR:-build/fuzz}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in profile_readers registry davadur_transform; do
    [ -x "$build/bin/${t}_fuzzer" ] && targets+=("$t")
  done
fi

declare -A max_len=([profile_readers]=65536 [registry]=16384 [davadur_transform]=65536)
mkdir -p "$build/fuzz-artifacts"
status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  log="$build/fuzz-artifacts/$t.log"
  set +e
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/bin/${t}_fuzzer" -max_total_time="$seconds" -max_len="${max_len[$t]:-65536}" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/fuzz-artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz $t: ${runs:-?} executions in ${seconds}s, exit $rc"
  if [ $rc -ne 0 ]; then
    tail -40 "$log"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Runs the libFuzzer targets, each for a bounded time on all cores, over the
# seed corpora in fuzz/corpus/<target>/ (seeds are read, never added to: new
# inputs go to a work corpus in the build directory).
#
#   scripts/fuzz.sh [-m] [seconds-per-target] [target...]
#
# Default 60 s per target, all targets; in a run of all targets the text
# parsers (cgats, gamut_arguments), whose coverage levels off within
# seconds, get at most 30 s. ZZ_FUZZ_JOBS parallel jobs per
# target (default: every core, nproc). -m minimises afterwards: the seeds
# and the work corpus are merged into the smallest set that keeps their
# coverage, which replaces fuzz/corpus/<target>/ (commit it).
#
# Builds the fuzz preset into build/fuzz (ZZ_FUZZ_BUILD_DIR overrides), with
# Little CMS from the release archive beside the clone
# (../shared/third_party/, or $ZIZAVAZ_LCMS2_ARCHIVE), instrumented like
# the rest. Prints executions and coverage of each target; exits non-zero
# on the first crash, leak, timeout or oracle failure, with the reproducer
# under <build>/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
minimise=0
if [ "${1:-}" = -m ]; then
  minimise=1
  shift
fi
seconds="${1:-60}"
shift || true
build="${ZZ_FUZZ_BUILD_DIR:-build/fuzz}"
jobs="${ZZ_FUZZ_JOBS:-$(nproc)}"

source scripts/lcms2-archive.sh
if [ ${#lcms2[@]} -eq 0 ]; then
  echo "fuzz: no $archive; fetching lcms2 from its upstream repository" >&2
fi
# Quiet unless a step fails, which then shows its whole output.
quiet() {
  local log
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "fuzz: $* failed" >&2
    return 1
  fi
  rm -f "$log"
}
quiet cmake --preset fuzz -B "$build" "${lcms2[@]}"
quiet cmake --build "$build"

targets=("$@")
declare -A most_seconds=()
if [ ${#targets[@]} -eq 0 ]; then
  most_seconds=([cgats]=30 [gamut_arguments]=30)
  for t in profile_readers registry surface davadur_transform image_readers cgats gamut_arguments; do
    [ -x "$build/bin/${t}_fuzzer" ] && targets+=("$t")
  done
fi

declare -A max_len=([profile_readers]=65536 [registry]=16384 [surface]=4096 [davadur_transform]=65536 [image_readers]=65536)
max_len+=([cgats]=16384 [gamut_arguments]=512)
mkdir -p "$build/fuzz-artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for t in "${targets[@]}"; do
  run_seconds=$seconds
  most=${most_seconds[$t]:-$seconds}
  [ "$most" -lt "$run_seconds" ] && run_seconds=$most
  work="$build/fuzz-work/$t"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  log="$build/fuzz-artifacts/$t.log"
  common=(-max_len="${max_len[$t]:-65536}" -timeout=10 -rss_limit_mb=2048 "${dict[@]}")
  set +e
  # Fork mode: `jobs` child processes share the work corpus; a crash in
  # any of them stops the run.
  "$build/bin/${t}_fuzzer" -fork="$jobs" -max_total_time="$run_seconds" "${common[@]}" \
    -artifact_prefix="$build/fuzz-artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  # The last status line: "#<executions>: cov: <edges> ft: <features> corp: <inputs>/<size> ..."
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  echo "fuzz $t: ${runs:-?} executions, ${cov:-?} edges, ${run_seconds}s x $jobs jobs, exit $rc"
  if [ $rc -ne 0 ]; then
    # Under pipefail a grep that matches nothing would end the script here
    # and hide the log's tail, which says why the run failed.
    grep -E 'ERROR|SUMMARY|fuzz oracle|artifact' "$log" | head -20 || true
    tail -40 "$log"
    status=1
  elif [ $minimise = 1 ]; then
    fresh="$build/fuzz-min/$t"
    rm -rf "$fresh" && mkdir -p "$fresh"
    "$build/bin/${t}_fuzzer" -merge=1 "${common[@]}" "$fresh" "fuzz/corpus/$t" "$work" >"$log.merge" 2>&1
    rm -rf "fuzz/corpus/$t" && cp -r "$fresh" "fuzz/corpus/$t"
    echo "fuzz $t: corpus minimised to $(ls "fuzz/corpus/$t" | wc -l) inputs, $(du -s --apparent-size --block-size=1K "fuzz/corpus/$t" | cut -f1) KiB"
  fi
done
exit $status

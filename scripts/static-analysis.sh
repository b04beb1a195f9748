#!/usr/bin/env bash
# Static analysis of the library (src/), its modules (cmm/) and the tool
# (tools/): clang-tidy with the checks in .clang-tidy, over the host build's
# compile_commands.json, and cppcheck; and the layout of every C and C++ file
# git tracks against .clang-format. All three always run; a finding of any
# fails the script.
#
#   scripts/static-analysis.sh [build-dir]     (default build/host)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/host}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset host -B "$build" >/dev/null
fi
jobs="$(nproc)"
mapfile -t sources < <(find src cmm tools -name '*.cpp' -not -path 'src/platform/windows/*' | sort)
status=0

echo "clang-tidy: ${#sources[@]} files"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed|^Use -header-filter|^Error while processing' "$log" || true

# cppcheck: the warning, performance and portability classes; style is
# clang-tidy's business. missingIncludeSystem: system headers (lcms2, libpng,
# CLI11, ...) are not analysed, by choice. The other suppressions, each a
# false finding, are listed with the reason in
# scripts/cppcheck-suppressions.txt.
echo "cppcheck: ${#sources[@]} files"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ -j "$jobs" \
  --enable=warning,performance,portability --inline-suppr \
  --suppress=missingIncludeSystem --suppressions-list=scripts/cppcheck-suppressions.txt \
  -U_WIN32 -I include -I src -I src/platform -I src/platform/posix -I cmm/davadur -I tools \
  "${sources[@]}" || status=1

# clang-format: every tracked C and C++ file as .clang-format lays it out
# (Debian's clang-format 14). The tree holds nothing vendored or generated;
# the generated files (zizavaz_exports.inc, the .def files) are in build/.
mapfile -t formatted < <(git ls-files '*.c' '*.cpp' '*.h')
echo "clang-format: ${#formatted[@]} files"
[ ${#formatted[@]} -gt 0 ] || { echo "clang-format: git lists no C or C++ file" >&2; status=1; }
printf '%s\n' "${formatted[@]}" | xargs -P "$jobs" -n 16 clang-format --dry-run --Werror || status=1

if [ $status -eq 0 ]; then echo "static analysis: clean"; else echo "static analysis: findings above"; fi
exit $status

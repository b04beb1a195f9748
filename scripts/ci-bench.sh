#!/usr/bin/env bash
# Builds the benchmarks as a user measures them (the bench preset: Release,
# -O3, with the tool) and runs each once with the shortest time, so that
# none of them rots; the figures are not judged here (bench/README.md).
# In the same Release tree it then builds and runs the suites whose results
# the optimizer moves most: davadur's, its row kernels' and the tool's (the
# bench-tests build preset names them; the bench test preset runs what was
# built, less the public headers' compile check, which no optimizer moves).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench
cmake --build --preset bench
for bench in build/bench/bin/*_bench; do
  echo "ci-bench: $bench"
  "$bench" --benchmark_min_time=0.001 --benchmark_repetitions=1 > /dev/null
done
echo "ci-bench: python/bench/bench_imagecms.py" && ZIZAVAZ_LIBRARY=build/host/lib/libzizavaz.so.1 /usr/bin/python3 python/bench/bench_imagecms.py --quick > /dev/null
cmake --build --preset bench-tests
ctest --preset bench -j"$(nproc)"

#!/usr/bin/env bash
# The whole test suite of the Linux host build: configure, build, ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host
cmake --build --preset host
ctest --preset host

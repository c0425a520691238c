#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite. SANITIZE=1 runs it under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests
# A build made by run.sh has the tests and benchmarks switched off; this switches them on again.
options=(-DQUORLE_BUILD_TESTS=ON)
[ "${SANITIZE:-0}" = 1 ] || options+=(-DQUORLE_BUILD_BENCHMARKS=ON)
scripts/build.sh "${options[@]}"

dir=build
[ "${SANITIZE:-0}" = 1 ] && dir=build-sanitize
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Sets up the machine, builds, and runs the whole test suite. SANITIZE=1 runs it under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

dir=build
[ "${SANITIZE:-0}" = 1 ] && dir=build-sanitize
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Sets up the machine with what building and running need, builds the program, and starts it.
# Arguments go to the program (--help, --version).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# Without the tests and benchmarks, whose packages only the test command installs.
scripts/build.sh -DQUORLE_BUILD_TESTS=OFF -DQUORLE_BUILD_BENCHMARKS=OFF
exec build/bin/quorle-bass-strip "$@"

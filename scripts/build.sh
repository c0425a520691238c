#!/usr/bin/env bash
# Configures and builds into build/ (or build-sanitize/ with SANITIZE=1). Programs land in build/bin/,
# the benchmarks (Release only) too.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${SANITIZE:-0}" = 1 ]; then
    dir=build-sanitize
    args=(-DCMAKE_BUILD_TYPE=Debug -DQUORLE_SANITIZE=ON -DQUORLE_BUILD_BENCHMARKS=OFF)
else
    dir=build
    args=(-DCMAKE_BUILD_TYPE=Release -DQUORLE_BUILD_BENCHMARKS=ON)
fi

cmake -S . -B "$dir" -G Ninja -DQUORLE_WERROR=ON "${args[@]}" "$@" >/dev/null
cmake --build "$dir"

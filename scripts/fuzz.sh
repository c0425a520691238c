#!/usr/bin/env bash
# Builds one libFuzzer target of fuzz/ with Clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ and runs it for SECONDS seconds. Its corpus (build-fuzz/corpus/TARGET) is seeded from the
# real files that fuzz/CMakeLists.txt names and grows from run to run; crashes, hangs and
# out-of-memory inputs land in build-fuzz/findings/TARGET/. Extra arguments go to libFuzzer.
#
#   scripts/fuzz.sh state 600
#   scripts/fuzz.sh state 0 build-fuzz/findings/state/crash-...     # replays one finding
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options or inputs]" >&2
    echo "targets: $(sed -n 's/^quorle_add_fuzzer (\([a-z0-9_-]*\) .*/\1/p' fuzz/CMakeLists.txt | tr '\n' ' ')" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2

scripts/setup.sh

# Clang and its fuzzing runtime serve only this script, so the normal setup does not install them.
fuzz_packages=(clang libclang-rt-dev)
missing=()
for package in "${fuzz_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORLE_SANITIZE=ON -DQUORLE_FUZZ=ON -DQUORLE_BUILD_TESTS=OFF -DQUORLE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target "fuzz_$target"

corpus="$dir/corpus/$target"
findings="$dir/findings/$target"
mkdir -p "$corpus" "$findings"
while IFS= read -r seeds; do
    [ -d "$seeds" ] && find "$seeds" -type f -exec cp -n -t "$corpus" {} +
done <"$dir/fuzz/$target.seeds"

options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
[ "$seconds" -gt 0 ] && options+=(-max_total_time="$seconds")
[ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")

# With inputs named on the command line libFuzzer replays them instead of fuzzing the corpus.
if [ $# -gt 0 ] && [ -e "${!#}" ]; then
    exec "$dir/fuzz/fuzz_$target" "${options[@]}" "$@"
fi
exec "$dir/fuzz/fuzz_$target" "${options[@]}" "$@" "$corpus"

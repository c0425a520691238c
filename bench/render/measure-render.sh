#!/usr/bin/env bash
# Whole-process CPU time and peak memory of quorle-render for one hour of 48 kHz mono 16-bit input.
# Usage: bench/render/measure-render.sh [build dir, default build]   (needs about 2 GB of free disk)
set -euo pipefail
cd "$(dirname "$0")/../.."
render="${1:-build}/bin/quorle-render"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work/hour.wav" <<'PY'
import array, math, random, sys, wave
rate, seconds = 48000, 3600
random.seed(1)
second = array.array('h', (int(32767 * (0.6 * math.exp(-4 * (i % (rate // 2)) / rate)
                                        * math.sin(2 * math.pi * 41.2 * (i % (rate // 2)) / rate)
                                        + random.uniform(-0.01, 0.01))) for i in range(rate)))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    for _ in range(seconds):
        w.writeframes(second.tobytes())
PY

/usr/bin/time -v "$render" --quiet "$work/hour.wav" "$work/out.wav" 2> "$work/time.txt"
grep -E "User time|System time|Elapsed|Maximum resident" "$work/time.txt"

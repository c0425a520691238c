#!/usr/bin/env bash
# Whole-process CPU time (user + sys) of a half-step downtune of 60 s of 48 kHz mono bass, rendered
# by quorle-render (default settings with downtune on, the live, spectral and studio engines) and, in the same run,
# by Rubber Band's command line (R2 and R3 engines, real-time mode) and SoundTouch's soundstretch.
# Every program runs on the same 16-bit PCM file (soundstretch misreads 32-bit float WAV), several
# times in turn; the table shows the median of each and its ratio to quorle-render's live engine.
# Usage: bench/render/compare-render.sh [build dir, default build] [repetitions, default 5]
# The peers come with scripts/setup.sh --tests (rubberband-cli, soundstretch).
set -euo pipefail
cd "$(dirname "$0")/../.."
render="$(realpath "${1:-build}")/bin/quorle-render"
repetitions="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for program in "$render" rubberband soundstretch; do
    command -v "$program" > /dev/null || { echo "missing: $program (scripts/setup.sh --tests)" >&2; exit 1; }
done

# Plucked notes over the four open strings and a few fretted ones, each with eight decaying partials,
# and a little noise.
python3 - "$work/in16.wav" <<'PY'
import array, math, random, sys, wave
rate, seconds = 48000, 60
notes = [41.2, 55.0, 73.4, 98.0, 61.7, 82.4, 46.2, 65.4]
note_length = rate // 2
random.seed(1)
samples = array.array('h')
for n in range(rate * seconds):
    f0 = notes[(n // note_length) % len(notes)]
    t = (n % note_length) / rate
    value = sum(0.3 / p * math.exp(-(1.0 + 0.5 * p) * t) * math.sin(2 * math.pi * f0 * p * t) for p in range(1, 9))
    value = value * min(1.0, t / 0.003) + random.uniform(-0.003, 0.003)
    samples.append(max(-32767, min(32767, int(32767 * value))))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(samples.tobytes())
PY

in="$work/in16.wav"
out="$work/out.wav"
names=("quorle-render live" "quorle-render spectral" "quorle-render studio" "rubberband -2 -R" "rubberband -3 -R" "soundstretch")
commands=(
    "$render --quiet --set downTuneOn=on $in $out"
    "$render --quiet --set downTuneOn=on --set downTuneStudio=spectral $in $out"
    "$render --quiet --set downTuneOn=on --set downTuneStudio=studio $in $out"
    "rubberband -q -2 -R -p -1 $in $out"
    "rubberband -q -3 -R -p -1 $in $out"
    "soundstretch $in $out -pitch=-1"
)

# One pass runs every program once, so a change in the machine's load falls on all of them alike.
for ((r = 0; r < repetitions; ++r)); do
    for i in "${!commands[@]}"; do
        # shellcheck disable=SC2086 # the command lines are split into words on purpose
        /usr/bin/time -f "%U %S" -o "$work/time" ${commands[$i]} > /dev/null 2> "$work/log" \
            || { echo "failed: ${commands[$i]}" >&2; cat "$work/log" >&2; exit 1; }
        awk '{ printf "%.3f\n", $1 + $2 }' "$work/time" >> "$work/cpu.$i"
    done
done

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

reference="$(median "$work/cpu.0")"
printf "60 s of 48 kHz mono, a half step down, %d repetitions, median user+sys CPU\n" "$repetitions"
printf "%-22s %10s %14s %18s\n" "program" "CPU s" "x real time" "x quorle live"
for i in "${!commands[@]}"; do
    cpu="$(median "$work/cpu.$i")"
    awk -v name="${names[$i]}" -v cpu="$cpu" -v ref="$reference" \
        'BEGIN { printf "%-22s %10.3f %14.1f %18.2f\n", name, cpu, 60 / cpu, cpu / ref }'
done

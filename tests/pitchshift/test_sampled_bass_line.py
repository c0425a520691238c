#!/usr/bin/env python3
"""A sampled finger-bass line, lowered by the live engine, read by an independent pitch tracker.

The line is written as a MIDI file and rendered with fluidsynth through the General MIDI soundfont
(program 33, Electric Bass (finger)) twice: as played, and as its exactly lowered twin, the same line
with the pitch wheel a half step down, so that the soundfont's own samples sound at the lowered pitch.
The first is lowered a half step by the live engine (quorle-live-shift-file). aubiopitch (yinfft)
reads all three. A frame counts away from each note's first 60 ms and its release, where the tracker
agrees with itself on the dry line and its twin; it is in tune where the engine's output reads within
5 cents of the twin. At least 97% of the frames must be in tune."""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATIO = 2.0 ** (-1.0 / 12.0)
RATE = 48000
TICKS_PER_BEAT = 480
SECONDS_PER_BEAT = 0.5

# (MIDI note, beats): a walking line over the neck, E1 to C3, played legato at 95% of each length.
LINE = [(28, 1), (31, 0.5), (33, 0.5), (35, 1), (36, 1), (38, 0.5), (40, 0.5), (43, 1), (45, 1),
        (40, 0.5), (38, 0.5), (33, 1), (28, 1), (30, 0.5), (31, 0.5), (33, 1), (36, 0.5), (40, 0.5),
        (43, 0.5), (48, 0.5), (45, 1), (41, 1), (38, 0.5), (35, 0.5), (33, 1), (29, 1), (28, 2)]


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(data)


def write_midi(path, lowered=False):
    """The line as a MIDI file; lowered plays it a half step down through the pitch wheel (whose range
    is two half steps), so that the soundfont's own samples sound at exactly the lowered pitch."""
    events, now, notes = [], 0, []
    events.append((0, bytes([0xC0, 32])))  # program 33 (1-based): Electric Bass (finger)
    if lowered:
        events.append((0, bytes([0xE0, 0, 32])))  # 4096 of 0..16383, centre 8192: one half step down
    for note, beats in LINE:
        length = int(beats * TICKS_PER_BEAT)
        events.append((now, bytes([0x90, note, 100])))
        events.append((now + int(length * 0.95), bytes([0x80, note, 0])))
        notes.append((note, now * SECONDS_PER_BEAT / TICKS_PER_BEAT,
                      (now + int(length * 0.95)) * SECONDS_PER_BEAT / TICKS_PER_BEAT))
        now += length
    events.sort(key=lambda e: e[0])
    track, last = b"\x00\xFF\x51\x03" + (500000).to_bytes(3, "big"), 0
    for time, data in events:
        track += variable_length(time - last) + data
        last = time
    track += variable_length(TICKS_PER_BEAT) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    return notes


def read_wav_mono(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, "fluidsynth writes 16-bit files here"
        channels, frames = w.getnchannels(), w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(frames) // 2), frames)
    return [sum(values[i:i + channels]) / (channels * 32768.0) for i in range(0, len(values), channels)]


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples),
                                  *(max(-32767, min(32767, int(round(s * 32767)))) for s in samples)))


def track_pitch(path):
    out = subprocess.run(["aubiopitch", "-i", path, "-p", "yinfft", "-B", "8192", "-H", "256", "-s", "-50"],
                         check=True, capture_output=True, text=True).stdout
    return [float(f) for _, f in (line.split() for line in out.splitlines() if line.strip())]


def cents(a, b):
    return 1200.0 * math.log2(a / b)


def render(folder, name, lowered):
    midi, rendered = os.path.join(folder, name + ".mid"), os.path.join(folder, name + ".wav")
    notes = write_midi(midi, lowered)
    subprocess.run(["fluidsynth", "-ni", "-g", "0.8", "-r", str(RATE), "-F", rendered, SOUNDFONT, midi],
                   check=True, capture_output=True)
    return notes, read_wav_mono(rendered)


def score(notes, readings, verbose=False):
    """The frames counted and the share of them in tune, and the median error in cents, of the
    readings ("dry", "twin" and "lowered", frame by frame)."""
    counted = in_tune = 0
    errors = []
    hop_seconds = 256.0 / RATE
    for frame, (f_dry, f_out, f_twin) in enumerate(zip(readings["dry"], readings["lowered"], readings["twin"])):
        t = frame * hop_seconds
        note = next((n for n in notes if n[1] + 0.06 <= t <= n[2] - 0.03), None)
        if note is None or f_dry <= 0.0 or f_twin <= 0.0:
            continue
        # Only frames where the tracker agrees with itself: the twin within 20 cents of the lowered
        # note and within 2 cents of the dry reading lowered, so that its own scatter is left out.
        nominal = RATIO * 440.0 * 2.0 ** ((note[0] - 69) / 12.0)
        if abs(cents(f_twin, nominal)) > 20.0 or abs(cents(RATIO * f_dry, f_twin)) > 2.0:
            continue
        counted += 1
        error = cents(f_out, f_twin) if f_out > 0.0 else 1200.0
        errors.append(error)
        in_tune += abs(error) <= 5.0
        if verbose and abs(error) > 5.0:
            print("%.3f s, MIDI note %d: %+.1f cents" % (t, note[0], error))
    errors.sort()
    return counted, (in_tune / counted if counted else 0.0), (errors[len(errors) // 2] if errors else float("nan"))


def read_raw(path):
    with open(path, "rb") as f:
        data = f.read()
    return list(struct.unpack("<%df" % (len(data) // 4), data))


def write_raw(path, samples):
    with open(path, "wb") as f:
        f.write(struct.pack("<%df" % len(samples), *samples))


def render_pair(folder):
    """The line and its twin, at the same gain (the line peaking at -6 dBFS), and the notes."""
    notes, dry = render(folder, "dry", False)
    _, twin = render(folder, "twin", True)
    gain = 0.5 / max(abs(s) for s in dry)
    return notes, [gain * s for s in dry], [gain * s for s in twin]


def track_all(folder, signals):
    readings = {}
    for name, samples in signals.items():
        path = os.path.join(folder, name + "-16.wav")
        write_wav(path, samples)
        readings[name] = track_pitch(path)
    return readings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shift", required=True, help="the quorle-live-shift-file program")
    parser.add_argument("--verbose", action="store_true", help="print every frame out of tune")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        notes, dry, twin = render_pair(folder)
        raw_in, raw_out = os.path.join(folder, "in.raw"), os.path.join(folder, "out.raw")
        write_raw(raw_in, dry)
        subprocess.run([args.shift, raw_in, raw_out, str(RATE)], check=True)
        readings = track_all(folder, {"dry": dry, "twin": twin, "lowered": read_raw(raw_out)})

    counted, share, median = score(notes, readings, args.verbose)
    print("sampled finger-bass line: %d steady frames, %.1f%% within 5 cents of the lowered twin, median %+.2f cents"
          % (counted, 100.0 * share, median))
    if counted < 500:
        print("too few steady frames: the rendering or the tracker failed")
        return 1
    return 0 if share >= 0.97 else 1


if __name__ == "__main__":
    sys.exit(main())

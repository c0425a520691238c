#!/usr/bin/env python3
"""Frames of a sampled finger-bass line within 5 cents of its exactly lowered twin, per engine.

Renders the line of tests/pitchshift/test_sampled_bass_line.py (fluidsynth, the General MIDI
soundfont), lowers it with every engine and peer through quorle_downtune_quality --sampled, and
scores each output with the same tracker and frames as the test. Usage:
sampled_line_table.py PATH/TO/quorle_downtune_quality"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "pitchshift"))
import test_sampled_bass_line as line  # noqa: E402

ENGINES = ["LIVE", "SPECTRAL", "STUDIO", "RubberBand-R2", "RubberBand-R3", "SoundTouch"]


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        notes, dry, twin = line.render_pair(folder)
        line.write_raw(os.path.join(folder, "dry.raw"), dry)
        line.subprocess.run([tool, "--sampled", folder], check=True)
        base = line.track_all(folder, {"dry": dry, "twin": twin})
        print("%-14s %7s %9s %8s" % ("engine", "frames", "in tune", "median"))
        for engine in ENGINES:
            readings = dict(base)
            readings.update(line.track_all(folder, {"lowered": line.read_raw(os.path.join(folder, engine + ".raw"))}))
            counted, share, median = line.score(notes, readings)
            print("%-14s %7d %8.1f%% %+7.2f c" % (engine, counted, 100.0 * share, median))


if __name__ == "__main__":
    main()

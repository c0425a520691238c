"""The recorder of the real program, driven through its window on a private X display and JACK dummy
server: a take killed with SIGKILL and recovered at the next start, the DI take and its re-render,
and a quit while a take is being saved.

    python3 test_recorder.py --app PROGRAM --probe JACK_PROBE --render QUORLE_RENDER
                             --label-reference LABEL_TOOL --output-dir DIR [unittest args]
"""

import array
import json
import math
import os
import re
import signal
import subprocess
import sys
import time
import unittest

import quorle_e2e as e2e
import test_host

ARGS = None

PANEL_TOP = 50
RECORD_BUTTON = (460 + 58, PANEL_TOP + 606 + 16)
STOP_BUTTON = (591 + 58, PANEL_TOP + 606 + 16)
STATUS_LABEL = (584, PANEL_TOP + 646, 130, 28)
RECORDER_FILL = 0x1B1F24
STATUS_GREY = 0xAEB4BC
RING_FRAMES = 524287
SPOOL_NAME = re.compile(r"^QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.raw$")


def read_floats(path):
    data = array.array("f")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return data


def decode_ogg(path, folder):
    """Decodes with vorbis-tools' oggdec, an independent decoder, to 32-bit float stereo."""
    wav = os.path.join(folder, os.path.basename(path) + ".wav")
    result = subprocess.run(["oggdec", "--quiet", "--bits", "16", "-o", wav, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("oggdec cannot read %s: %s" % (path, result.stderr))
    with open(wav, "rb") as f:
        riff = f.read()
    position, rate, channels, data = 12, None, None, None
    while position + 8 <= len(riff):
        chunk, size = riff[position:position + 4], int.from_bytes(riff[position + 4:position + 8], "little")
        body = riff[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            rate = int.from_bytes(body[4:8], "little")
        elif chunk == b"data":
            data = body
        position += 8 + size + (size & 1)
    pcm = array.array("h")
    pcm.frombytes(data[:len(data) // 2 * 2])
    return rate, [array.array("f", (x / 32768.0 for x in pcm[c::channels])) for c in range(channels)]


def decode_flac(path, folder):
    """Decodes with the flac command to 24-bit codes; returns (rate, bits, channels, codes)."""
    raw = os.path.join(folder, os.path.basename(path) + ".s24")
    result = subprocess.run(["flac", "--decode", "--silent", "--force", "--force-raw-format", "--endian=little",
                             "--sign=signed", "-o", raw, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("flac cannot decode %s: %s" % (path, result.stderr))
    info = subprocess.run(["metaflac", "--show-sample-rate", "--show-bps", "--show-channels", path],
                          capture_output=True, text=True, check=True).stdout.split()
    with open(raw, "rb") as f:
        data = f.read()
    codes = [int.from_bytes(data[i:i + 3], "little", signed=True) for i in range(0, len(data) // 3 * 3, 3)]
    return int(info[0]), int(info[1]), int(info[2]), codes


def to_code(x):
    """The 24-bit code of a float sample: the nearest step, halves away from zero, within full scale."""
    v = max(-1.0, min(1.0, x)) * 8388608.0
    return max(-8388608, min(8388607, int(math.copysign(math.floor(abs(v) + 0.5), v))))


def correlation(a, b):
    n = min(len(a), len(b))
    ma, mb = sum(a[:n]) / n, sum(b[:n]) / n
    sab = sum((a[i] - ma) * (b[i] - mb) for i in range(n))
    saa = sum((a[i] - ma) ** 2 for i in range(n))
    sbb = sum((b[i] - mb) ** 2 for i in range(n))
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else 0.0


class Recorder(test_host.HostTestCase):
    def click(self, window, point):
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(point[0]), str(point[1]), "click", "1"])
        self.env.run(["xdotool", "mousemove", "1279", "1023"])

    def status_shows(self, window, text, name):
        shot = os.path.join(ARGS.output_dir, name)
        self.assertEqual(self.env.run(["import", "-window", str(window), shot]).returncode, 0)
        x, y, w, h = STATUS_LABEL
        crop = os.path.join(self.env.tmp, "status-crop.rgb")
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:" + crop],
                       check=True)
        reference = os.path.join(self.env.tmp, "status-reference.png")
        result = subprocess.run([ARGS.label_reference, text, str(w), str(h), "ff%06x" % STATUS_GREY,
                                 "ff%06x" % RECORDER_FILL, reference], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = subprocess.run(["convert", reference, "-depth", "8", "rgb:-"], capture_output=True,
                                  check=True).stdout
        with open(crop, "rb") as f:
            shown = f.read()
        return len(shown) == len(expected) and all(abs(a - b) <= 6 for a, b in zip(shown, expected))

    def play(self, name, feed, extra_frames=0):
        """Plays the feed into the program's first input through the JACK probe, in the background."""
        feed_path = os.path.join(self.env.tmp, name + "-feed.f32")
        silence_path = os.path.join(self.env.tmp, name + "-silence.f32")
        test_host.write_floats(feed_path, feed)
        test_host.write_floats(silence_path, array.array("f", [0.0]) * len(feed))
        record = os.path.join(self.env.tmp, name + "-record.f32")
        probe = subprocess.Popen(self.env.command([ARGS.probe, e2e.JACK_CLIENT, feed_path, silence_path, record,
                                                   str(extra_frames)]),
                                 env=self.env.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.addCleanup(e2e.stop_process, probe)
        return probe, record

    def decoded_folder(self):
        folder = os.path.join(self.env.root, "decoded")
        os.makedirs(folder, exist_ok=True)
        return folder

    @property
    def takes_folder(self):
        return os.path.join(self.env.home, "Music", "Quorle Bass Strip")

    def start_take(self, window):
        """Clicks RECORD until the take's spool file appears: a click that lands while the window is
        still settling after its start is lost, as it would be for a user."""
        for attempt in range(5):
            self.click(window, RECORD_BUTTON)
            if e2e.wait_until(self.spools, 3):
                return time.monotonic()
        self.fail("RECORD did not start a take")

    def spools(self):
        return sorted(f for f in os.listdir(self.env.tmp) if SPOOL_NAME.match(f))

    # ------------------------------------------------------------------ tests
    def test_take_killed_mid_way_is_saved_at_the_next_start(self):
        app, window = self.start_app("killed.log")
        probe, _ = self.play("killed", test_host.sine(110.0, 12.0, 0.4))
        time.sleep(0.5)
        clicked = self.start_take(window)
        spools = e2e.wait_until(self.spools, 10)
        self.assertEqual(len(spools), 1, spools)
        spool = os.path.join(self.env.tmp, spools[0])
        stem = spools[0][:-len(".raw")]
        with open(os.path.join(self.env.tmp, stem + ".json")) as f:
            sidecar = json.load(f)
        self.assertEqual((sidecar["sampleRate"], sidecar["channels"], sidecar["sampleFormat"]),
                         (e2e.SAMPLE_RATE, 2, "float32le"))

        e2e.wait_until(lambda: os.path.getsize(spool) > 3 * e2e.SAMPLE_RATE * 8, 20)
        os.killpg(app.process.pid, signal.SIGKILL)
        killed = time.monotonic()
        app.wait(10)
        e2e.stop_process(probe)
        # A client killed in the middle of a cycle wedges a synchronous JACK server for its long
        # time-out; the next start gets a fresh server, as after a reboot.
        self.env.restart_jack()

        # What the killed program left on the disk is what the next start must save.
        left = read_floats(spool)
        di_left = read_floats(os.path.join(self.env.tmp, stem + "_DI.raw"))
        frames = len(left) // 2
        played = (killed - clicked) * e2e.SAMPLE_RATE
        print("killed after %.0f frames of take; the spool held %d (%d behind)" % (played, frames, played - frames),
              file=sys.stderr)
        self.assertGreater(frames, played - RING_FRAMES, "more than a ring's worth of the take is lost")
        self.assertGreater(frames, 3 * e2e.SAMPLE_RATE)

        app, window = self.start_app("recovering.log")
        self.assertTrue(e2e.wait_until(lambda: self.env.window_size(window) == (760, 790), 30),
                        "the window does not reach its size")
        recovered = os.path.join(self.takes_folder, stem + "_recovered.ogg")
        recovered_di = os.path.join(self.takes_folder, "DI", stem + "_recovered_DI.flac")
        done = e2e.wait_until(lambda: os.path.exists(recovered_di) and not self.spools(), 60, 0.1)
        self.assertTrue(done, "the unfinished take was not recovered\n" + app.log())
        self.assertTrue(e2e.wait_until(lambda: self.status_shows(window, "RECOVERED 1 TAKE", "recovered.png"), 10),
                        "the status does not read RECOVERED 1 TAKE")
        self.assertEqual([f for f in os.listdir(self.env.tmp) if f.startswith("QuorleBassStrip_")], [],
                         "spool files or sidecars are left")

        rate, channels = decode_ogg(recovered, self.decoded_folder())
        self.assertEqual(rate, e2e.SAMPLE_RATE)
        self.assertEqual(len(channels[0]), frames, "every frame the killed program wrote")
        peak = max(abs(x) for x in left)
        self.assertGreater(correlation(channels[0], left[0::2]), 0.99)
        self.assertAlmostEqual(max(abs(x) for x in channels[0]), 0.891 if peak * 100 > 0.891 else peak * 100,
                               delta=0.05)

        rate, bits, count, codes = decode_flac(recovered_di, self.decoded_folder())
        self.assertEqual((rate, bits, count), (e2e.SAMPLE_RATE, 24, 1))
        self.assertEqual(len(codes), len(di_left))
        self.assertEqual(codes, [to_code(x) for x in di_left], "the DI differs from what was spooled")
        self.close_and_expect_clean_exit(app, window)

    def test_di_take_is_the_input_bit_for_bit_and_renders_to_the_programs_output(self):
        app, window = self.start_app("di.log")
        # A bass-like signal on whole 24-bit steps, as a 24-bit interface delivers it.
        n = 2 * e2e.SAMPLE_RATE
        feed = array.array("f", (to_code(0.4 * math.sin(2 * math.pi * 55.0 * i / e2e.SAMPLE_RATE)
                                         + 0.2 * math.sin(2 * math.pi * 110.0 * i / e2e.SAMPLE_RATE + 0.3)
                                         * math.exp(-i / 30000.0)) / 8388608.0 for i in range(n)))
        self.start_take(window)
        time.sleep(0.7)
        probe, record = self.play("di", feed, test_host.EXTRA_FRAMES)
        self.assertEqual(probe.wait(60), 0)
        time.sleep(0.3)
        self.click(window, STOP_BUTTON)
        self.assertTrue(e2e.wait_until(lambda: self.status_shows(window, "SAVED", "di-saved.png"), 30),
                        "the status does not read SAVED")

        oggs = [f for f in os.listdir(self.takes_folder) if f.endswith(".ogg")]
        self.assertEqual(len(oggs), 1, oggs)
        name = oggs[0][:-len(".ogg")]
        di = os.path.join(self.takes_folder, "DI", name + "_DI.flac")
        state = os.path.join(self.takes_folder, "DI", name + ".qbsstate")
        self.assertEqual(sorted(os.listdir(os.path.join(self.takes_folder, "DI"))),
                         sorted([name + "_DI.flac", name + ".qbsstate"]))

        rate, bits, count, codes = decode_flac(di, self.decoded_folder())
        self.assertEqual((rate, bits, count), (e2e.SAMPLE_RATE, 24, 1))
        ogg_rate, ogg = decode_ogg(os.path.join(self.takes_folder, oggs[0]), self.decoded_folder())
        self.assertEqual(len(codes), len(ogg[0]), "the DI and the take start and end on the same frames")

        # The feed sits in the DI whole and bit for bit, with nothing but silence before it.
        start = next(i for i, c in enumerate(codes) if c != 0)
        wanted = [to_code(x) for x in feed]
        first = next(i for i, c in enumerate(wanted) if c != 0)
        self.assertEqual(codes[:start], [0] * start)
        self.assertEqual(codes[start - first:start - first + n], wanted)

        # The state beside the DI is the program's state, byte for byte.
        self.close_and_expect_clean_exit(app, window)
        with open(state, "rb") as f, open(self.env.state_file, "rb") as g:
            self.assertEqual(f.read(), g.read())

        # quorle-render with that state on that DI gives what the program played, sample for sample.
        out = os.path.join(self.env.tmp, "di-render.wav")
        result = self.env.run([ARGS.render, "--quiet", "--state", state, di, out], timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        _, rendered = e2e.read_float_wav(out)
        played, _ = test_host.read_stereo(record)
        offset = start - first
        expected = rendered[0][offset:offset + n]

        def max_error(lag, count):
            return max(abs(played[lag + i] - expected[i]) for i in range(count))

        lags = range(0, test_host.EXTRA_FRAMES + 1, e2e.PERIOD_FRAMES)
        lag = min(lags, key=lambda candidate: max_error(candidate, 4096))
        error = max_error(lag, n)
        print("DI re-render: JACK offset %d frames, largest difference %.3g" % (lag, error), file=sys.stderr)
        self.assertLess(error, 1e-5)

    def check_complete_take(self):
        """The one take of the folder is whole: an Ogg file ogginfo passes, a DI FLAC file flac verifies,
        of the same length, and no spool file or sidecar is left."""
        oggs = [f for f in os.listdir(self.takes_folder) if f.endswith(".ogg")]
        self.assertEqual(len(oggs), 1, oggs)
        name = oggs[0][:-len(".ogg")]
        info = subprocess.run(["ogginfo", os.path.join(self.takes_folder, oggs[0])], capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stdout)
        self.assertNotIn("WARNING", info.stdout.upper().replace("WARNING: NO COMMENT", ""))
        _, channels = decode_ogg(os.path.join(self.takes_folder, oggs[0]), self.decoded_folder())
        di = os.path.join(self.takes_folder, "DI", name + "_DI.flac")
        test = subprocess.run(["flac", "--test", "--silent", di], capture_output=True, text=True)
        self.assertEqual(test.returncode, 0, test.stderr)
        _, _, _, codes = decode_flac(di, self.decoded_folder())
        self.assertEqual(len(codes), len(channels[0]))
        self.assertEqual([f for f in os.listdir(self.env.tmp) if f.startswith("QuorleBassStrip_")], [])
        return len(channels[0])

    def test_closing_during_a_take_saves_it_completely_before_the_program_ends(self):
        app, window = self.start_app("close-recording.log")
        probe, _ = self.play("close-recording", test_host.sine(110.0, 20.0, 0.4))
        self.start_take(window)
        time.sleep(8.0)
        self.env.run(["wmctrl", "-i", "-c", hex(window)])
        # The window stays until the take is saved, and says so.
        self.env.run(["import", "-window", str(window), os.path.join(ARGS.output_dir, "closing-while-saving.png")])
        status = app.wait(60)
        e2e.stop_process(probe)
        self.assertEqual(status, 0, app.log())
        self.assertGreater(self.check_complete_take(), 7 * e2e.SAMPLE_RATE)

    def test_closing_right_after_stop_finishes_the_save_first(self):
        app, window = self.start_app("close-saving.log")
        probe, _ = self.play("close-saving", test_host.sine(110.0, 20.0, 0.4))
        self.start_take(window)
        time.sleep(10.0)
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(STOP_BUTTON[0]), str(STOP_BUTTON[1]),
                      "click", "1"])
        self.env.run(["wmctrl", "-i", "-c", hex(window)])
        status = app.wait(60)
        e2e.stop_process(probe)
        self.assertEqual(status, 0, app.log())
        self.assertGreater(self.check_complete_take(), 9 * e2e.SAMPLE_RATE)

    def test_closing_during_a_recovery_ends_at_once_and_keeps_the_spool_for_the_next_start(self):
        # What an earlier run left: an hour of a take, sparse on the disk, whose recovery takes far longer
        # than anybody waits for a window to close.
        stem = "QuorleBassStrip_2026-01-02_03-04-05"
        spool = os.path.join(self.env.tmp, stem + ".raw")
        size = 3600 * e2e.SAMPLE_RATE * 8
        with open(spool, "wb") as f:
            f.truncate(size)
        sidecar = os.path.join(self.env.tmp, stem + ".json")
        # Gone after the test, so that no later start of the program meets it.
        for path in (spool, sidecar):
            self.addCleanup(lambda p=path: os.path.exists(p) and os.remove(p))
        with open(sidecar, "w") as f:
            json.dump({"application": "Quorle Bass Strip", "content": "processed", "sampleRate": e2e.SAMPLE_RATE,
                       "channels": 2, "sampleFormat": "float32le", "startTime": "2026-01-02T03:04:05"}, f)

        app, window = self.start_app("close-recovering.log")
        recovered = os.path.join(self.takes_folder, stem + "_recovered.ogg")
        self.assertTrue(e2e.wait_until(lambda: os.path.exists(recovered), 30),
                        "the recovery never began its Ogg file\n" + app.log())
        closed = time.monotonic()
        self.env.run(["wmctrl", "-i", "-c", hex(window)])
        status = app.wait(60)
        took = time.monotonic() - closed
        print("closed during a recovery: the program ended %.2f s after the close" % took, file=sys.stderr)
        self.assertEqual(status, 0, app.log())
        self.assertLess(took, 3.0, "the close waited for the recovery")

        self.assertEqual(os.path.getsize(spool), size, "the spool is kept whole for the next start")
        self.assertTrue(os.path.exists(sidecar))
        self.assertFalse(os.path.exists(recovered), "the Ogg file begun is left behind")
        self.assertEqual([f for f in os.listdir(self.env.tmp) if ".failed-" in f], [],
                         "an abandoned recovery counts as a failed one")


def main():
    e2e.run_cases(sys.modules[__name__], ["--app", "--probe", "--render", "--label-reference", "--output-dir"],
                  ["--interface"], [test_host])


if __name__ == "__main__":
    main()

"""The real program, run as a user runs it, on a private X display and JACK dummy server.

    python3 test_host.py --app PROGRAM --probe JACK_PROBE --render QUORLE_RENDER --output-dir DIR [unittest args]
"""

import argparse
import array
import math
import os
import random
import shutil
import subprocess
import sys
import unittest

import quorle_e2e as e2e

ARGS = None

SINE_SECONDS = 2.0
EXTRA_FRAMES = 8192
FIRST_INPUT_HZ = 110.0
SECOND_INPUT_HZ = 165.0
# Silence before the sine in the render's input, so that every envelope in the chain has settled
# as it has in the running program.
RENDER_LEAD_IN_FRAMES = 3 * 48000


def sine(frequency_hz, seconds, amplitude=0.5):
    n = int(seconds * e2e.SAMPLE_RATE)
    return array.array("f", (amplitude * math.sin(2.0 * math.pi * frequency_hz * i / e2e.SAMPLE_RATE)
                             for i in range(n)))


def write_floats(path, samples):
    with open(path, "wb") as f:
        samples.tofile(f)


def read_stereo(path):
    data = array.array("f")
    with open(path, "rb") as f:
        data.frombytes(f.read())
    return data[0::2], data[1::2]


def tone_magnitude(samples, frequency_hz):
    """Goertzel magnitude of one frequency, normalised so a full-scale sine gives about 0.5."""
    w = 2.0 * math.pi * frequency_hz / e2e.SAMPLE_RATE
    coefficient = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return math.sqrt(max(power, 0.0)) / len(samples)


def first_sound(samples, threshold=1e-4):
    return next((i for i, x in enumerate(samples) if abs(x) > threshold), None)


class HostTestCase(unittest.TestCase):
    """One private environment per class; every test starts from an empty HOME."""

    @classmethod
    def setUpClass(cls):
        cls.env = e2e.Environment()
        cls.env.start()
        os.makedirs(ARGS.output_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.env.stop()

    def setUp(self):
        self.apps = []
        for name in os.listdir(self.env.home):
            path = os.path.join(self.env.home, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def tearDown(self):
        for app in self.apps:
            e2e.stop_process(app.process)

    def start_app(self, log_name="app.log"):
        """Starts the program and waits for its window at full size and its JACK ports."""
        for attempt in range(3):
            refusals = self.env.jack_refusals()
            app = self.env.launch(ARGS.app, "%d-%s" % (attempt, log_name))
            self.apps.append(app)
            window = app.wait_for_window(60)
            self.assertIsNotNone(window, "no window titled %r appeared\n%s" % (e2e.APP_TITLE, app.log()))
            # JUCE maps the window at a small size while the content is still being built.
            e2e.wait_until(lambda: self.env.window_size(window) == (760, 790), 30)
            if app.wait_for_jack_ports():
                return app, window
            if self.env.jack_refusals() == refusals:
                break
            # The server refused the program's client (see jack_refusals); a user would start again.
            self.close_and_expect_clean_exit(app, window)
        self.fail("the program's JACK ports did not appear\n" + app.log() + self.env.server_logs())

    def close_and_expect_clean_exit(self, app, window):
        self.env.run(["wmctrl", "-i", "-c", hex(window)])
        status = app.wait(60)
        if status is None:
            self.fail("the program did not end after its window was closed\n" + app.log() + app.backtrace())
        self.assertEqual(status, 0, "closing the window did not end the program cleanly\n" + app.log())
        self.assertNotIn("ERROR: AddressSanitizer", app.log())
        self.assertNotIn("runtime error:", app.log())

    def first_run_state(self):
        """The state file a first run leaves behind: the processor's defaults."""
        app, window = self.start_app("defaults.log")
        self.close_and_expect_clean_exit(app, window)
        with open(self.env.state_file, "rb") as f:
            data = f.read()
        for path in (self.env.state_file, self.env.settings_file):
            os.remove(path)
        return data


class WindowAndFiles(HostTestCase):
    def test_first_run_shows_fixed_window_and_leaves_default_files(self):
        app, window = self.start_app()
        self.assertEqual(self.env.window_size(window), (760, 790))

        screenshot = os.path.join(ARGS.output_dir, "host-window.png")
        self.env.run(["import", "-window", str(window), screenshot])
        self.assertTrue(os.path.getsize(screenshot) > 0)
        print("screenshot: " + screenshot, file=sys.stderr)

        self.close_and_expect_clean_exit(app, window)
        self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "0"})
        with open(self.env.state_file, "rb") as f:
            values = e2e.parse_state(f.read())
        self.assertIsNotNone(values, "the state file is not a state blob")
        self.assertEqual(len(values), 23)

    def test_second_start_ends_at_once_and_one_window_remains(self):
        app, window = self.start_app()
        second = subprocess.Popen(self.env.program(ARGS.app), env=self.env.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = second.wait(timeout=10)
        except subprocess.TimeoutExpired:
            e2e.stop_process(second)
            self.fail("a second start kept running")
        self.assertEqual(status, 0)
        self.assertIsNone(app.process.poll(), "the first instance ended")
        self.assertEqual(self.env.find_windows(e2e.APP_TITLE), [window])
        self.close_and_expect_clean_exit(app, window)

    def test_restart_restores_input_and_parameters(self):
        defaults = self.first_run_state()
        changed = {"output": -6.0, "gateOn": 0.0, "drive": 7.5}
        self.assertNotEqual({k: e2e.parse_state(defaults)[k] for k in changed}, changed)

        e2e.write_settings(self.env.settings_file, {"bassInput": 1})
        with open(self.env.state_file, "wb") as f:
            f.write(e2e.make_state(changed, defaults))

        app, window = self.start_app()
        self.close_and_expect_clean_exit(app, window)

        self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "1"})
        with open(self.env.state_file, "rb") as f:
            values = e2e.parse_state(f.read())
        expected = dict(e2e.parse_state(defaults), **changed)
        self.assertEqual(values, expected)

    def test_garbage_state_file_starts_with_defaults(self):
        defaults = self.first_run_state()
        rng = random.Random(6)
        os.makedirs(os.path.dirname(self.env.state_file), exist_ok=True)
        with open(self.env.state_file, "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(4096)))

        app, window = self.start_app()
        self.close_and_expect_clean_exit(app, window)
        with open(self.env.state_file, "rb") as f:
            self.assertEqual(e2e.parse_state(f.read()), e2e.parse_state(defaults))

    def open_audio_setup(self, app, window):
        # The "AUDIO SETUP" button sits at (350, 8, 120, 34) in the window.
        self.env.run(["xdotool", "mousemove", "--window", str(window), "410", "25", "click", "1"])
        dialogs = e2e.wait_until(lambda: self.env.find_windows("Audio Setup"), 30)
        self.assertTrue(dialogs, "the audio setup dialog did not open\n" + app.log())
        return dialogs

    def test_dismissing_audio_setup_refreshes_and_saves_the_input(self):
        app, window = self.start_app()
        dialogs = self.open_audio_setup(app, window)
        self.assertFalse(os.path.exists(self.env.settings_file), "nothing should be saved before a change")

        def press_escape_until_closed():
            # The key only counts once the dialog has the keyboard focus, which takes a moment.
            self.env.run(["xdotool", "windowactivate", "--sync", str(dialogs[0]), "key", "Escape"])
            return e2e.wait_until(lambda: not self.env.find_windows("Audio Setup"), 1)

        self.assertTrue(e2e.wait_until(press_escape_until_closed, 20), "Escape did not close the dialog")
        self.assertTrue(e2e.wait_until(lambda: os.path.exists(self.env.settings_file), 10))
        self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "0"})
        self.assertIsNone(app.process.poll())
        self.close_and_expect_clean_exit(app, window)

    def test_audio_setup_dialog_open_at_quit_is_closed_first(self):
        app, window = self.start_app()
        dialogs = self.open_audio_setup(app, window)

        screenshot = os.path.join(ARGS.output_dir, "host-audio-setup.png")
        self.env.run(["import", "-window", str(dialogs[0]), screenshot])

        self.close_and_expect_clean_exit(app, window)
        self.assertTrue(os.path.isfile(self.env.state_file))
        self.assertEqual(self.env.find_windows("Audio Setup"), [])


class AudioRouting(HostTestCase):
    def play_through_app(self, name):
        """Runs a 110 Hz sine into the first input and a 165 Hz sine into the second, closes the
        program, and returns the two recorded outputs, the two feeds and the state file it left."""
        app, window = self.start_app(name + ".log")

        feeds = [sine(FIRST_INPUT_HZ, SINE_SECONDS), sine(SECOND_INPUT_HZ, SINE_SECONDS)]
        paths = [os.path.join(self.env.tmp, "%s-feed%d.f32" % (name, i + 1)) for i in range(2)]
        for path, feed in zip(paths, feeds):
            write_floats(path, feed)
        record = os.path.join(self.env.tmp, name + "-record.f32")

        result = self.env.run([ARGS.probe, e2e.JACK_CLIENT, paths[0], paths[1], record, str(EXTRA_FRAMES)],
                              timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.close_and_expect_clean_exit(app, window)

        state = os.path.join(self.env.tmp, name + ".state")
        shutil.copyfile(self.env.state_file, state)
        left, right = read_stereo(record)
        return left, right, feeds, state

    def check_routing(self, left, right, wanted_hz, unwanted_hz):
        self.assertEqual(len(left), int(SINE_SECONDS * e2e.SAMPLE_RATE) + EXTRA_FRAMES)
        self.assertTrue(left == right, "the two outputs differ")
        start = first_sound(left)
        self.assertIsNotNone(start, "the outputs are silent")
        steady = left[start + 4800:start + 4800 + 48000]
        wanted = tone_magnitude(steady, wanted_hz)
        unwanted = tone_magnitude(steady, unwanted_hz)
        self.assertGreater(wanted, 0.01)
        self.assertLess(unwanted, wanted * 1e-3)

    def check_against_render(self, name, output, feed, state):
        """The program's output matches what quorle-render makes of the same input with the same
        state, once shifted by the whole JACK periods between the probe and the program."""
        # The program has run on silence for a while before the sine arrives; so does the render.
        render_in = os.path.join(self.env.tmp, name + "-render-in.wav")
        render_out = os.path.join(self.env.tmp, name + "-render-out.wav")
        e2e.write_float_wav(render_in, [array.array("f", [0.0]) * RENDER_LEAD_IN_FRAMES + feed])
        result = self.env.run([ARGS.render, "--quiet", "--state", state, render_in, render_out], timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        rate, channels = e2e.read_float_wav(render_out)
        self.assertEqual(rate, e2e.SAMPLE_RATE)
        self.assertEqual(len(channels), 2)
        expected = channels[0][RENDER_LEAD_IN_FRAMES:]
        self.assertEqual(len(expected), len(feed))

        def max_error(lag, count):
            return max(abs(output[lag + i] - expected[i]) for i in range(count))

        lags = range(0, EXTRA_FRAMES + 1, e2e.PERIOD_FRAMES)
        lag = min(lags, key=lambda candidate: max_error(candidate, 4096))
        error = max_error(lag, len(expected))
        print("%s: JACK offset %d frames, largest difference from quorle-render %.3g" % (name, lag, error),
              file=sys.stderr)
        self.assertLess(error, 1e-5)

    def test_first_input_reaches_both_outputs(self):
        left, right, feeds, state = self.play_through_app("first-input")
        self.check_routing(left, right, FIRST_INPUT_HZ, SECOND_INPUT_HZ)
        self.check_against_render("first-input", left, feeds[0], state)

    def test_bass_input_one_routes_the_second_input(self):
        # Settings away from the defaults, so that the render has to take them from the state file.
        defaults = self.first_run_state()
        with open(self.env.state_file, "wb") as f:
            f.write(e2e.make_state({"drive": 7.5, "output": -6.0, "gateOn": 0.0}, defaults))
        e2e.write_settings(self.env.settings_file, {"bassInput": 1})
        left, right, feeds, state = self.play_through_app("second-input")
        with open(state, "rb") as f:
            self.assertEqual(e2e.parse_state(f.read())["output"], -6.0)
        self.check_routing(left, right, SECOND_INPUT_HZ, FIRST_INPUT_HZ)
        self.check_against_render("second-input", left, feeds[1], state)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--output-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    print("test output: " + os.path.abspath(ARGS.output_dir), file=sys.stderr)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

"""The real program, run as a user runs it, on a private X display and JACK dummy server.

    python3 test_host.py --app PROGRAM --probe JACK_PROBE --render QUORLE_RENDER --output-dir DIR [unittest args]
"""

import array
import configparser
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import time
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


# The OUTPUT knob and its text box, in window coordinates (the panel lies below the 50 pixel bar).
OUTPUT_KNOB = (655, 50 + 422, 76, 78)
OUTPUT_KNOB_TEXT = (655 + 38, 50 + 422 + 78 - 10)


class HostTestCase(unittest.TestCase):
    """One private environment per class; every test starts from an empty HOME."""

    # The JACK dummy server's capture ports.
    capture_ports = 2
    screen_size = e2e.Environment.screen_size

    @classmethod
    def setUpClass(cls):
        cls.env = e2e.Environment()
        cls.env.capture_ports = cls.capture_ports
        cls.env.screen_size = cls.screen_size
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

    def start_app(self, log_name="app.log", inputs=2, extra_env=None, expect_jack=True, size=(760, 790)):
        """Starts the program and waits for its window at full size (size, in pixels) and its JACK ports."""
        for attempt in range(3):
            refusals = self.env.jack_refusals()
            app = self.env.launch(ARGS.app, "%d-%s" % (attempt, log_name), extra_env=extra_env)
            self.apps.append(app)
            window = app.wait_for_window(60)
            self.assertIsNotNone(window, "no window titled %r appeared\n%s" % (e2e.APP_TITLE, app.log()))
            # JUCE maps the window at a small size while the content is still being built.
            if not e2e.wait_until(lambda: self.env.window_size(window) == size, 30):
                hints = self.env.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS", "_NET_WM_STATE"]).stdout
                self.fail("the window did not reach %d x %d: %r\n%s\n%s" % (size + (self.env.window_size(window), hints,
                                                                                    app.log() + self.env.server_logs())))
            if not expect_jack or app.wait_for_jack_ports(inputs=inputs):
                return app, window
            # The server refused a client (see jack_refusals), or waits in vain for one that died
            # without closing (which it reports only some 50 s later); either way it serves no one
            # after. The start that never got its ports is no run of the program: it is killed, so
            # that it saves nothing, and the test goes on with a new server.
            print("JACK server refused the program (%d signs in its log); restarting the server"
                  % (self.env.jack_refusals() - refusals), file=sys.stderr)
            self.kill_at_once(app)
        self.fail("the program's JACK ports did not appear\n" + app.log() + self.env.server_logs())

    def kill_at_once(self, app):
        """SIGKILL, as a crash would end it. The synchronous JACK server then waits in vain for the
        program's client and refuses every later one, so it is replaced."""
        try:
            os.killpg(app.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        app.process.wait(30)
        self.env.restart_jack()
        self.after_jack_restart()

    def after_jack_restart(self):
        """Starts again whatever of the test's own ran on the old JACK server."""

    def close_and_expect_clean_exit(self, app, window):
        self.env.run(["wmctrl", "-i", "-c", hex(window)])
        status = app.wait(60)
        if status is None:
            self.fail("the program did not end after its window was closed\n" + app.log() + app.backtrace())
        self.assertEqual(status, 0, "closing the window did not end the program cleanly\n" + app.log())
        self.assertNotIn("ERROR: AddressSanitizer", app.log())
        self.assertNotIn("runtime error:", app.log())

    def type_output_db(self, window, text):
        """Types a value into the OUTPUT knob's text box, as a user would."""
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(OUTPUT_KNOB_TEXT[0]),
                      str(OUTPUT_KNOB_TEXT[1]), "click", "1"])
        time.sleep(0.2)
        self.env.run(["xdotool", "type", "--delay", "50", "--", text])
        self.env.run(["xdotool", "key", "Return"])
        self.env.run(["xdotool", "mousemove", "1279", "1023"])

    def window_pixels(self, window, area):
        """The raw RGB bytes of an area of the window, as the X server shows it."""
        x, y, w, h = area
        result = subprocess.run(self.env.command(["import", "-window", str(window), "-crop",
                                                  "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"]),
                                env=self.env.env, capture_output=True, timeout=60)
        return result.stdout

    def saved_output_db(self):
        """The OUTPUT value in the state file, or None when there is no file."""
        if not os.path.isfile(self.env.state_file):
            return None
        return self.saved_values()["output"]

    def saved_values(self):
        with open(self.env.state_file, "rb") as f:
            return e2e.parse_state(f.read())

    def first_run_state(self):
        """The state file a first run leaves behind: the processor's defaults."""
        app, window = self.start_app("defaults.log")
        self.close_and_expect_clean_exit(app, window)
        with open(self.env.state_file, "rb") as f:
            data = f.read()
        for path in (self.env.state_file, self.env.settings_file):
            os.remove(path)
        return data


def desktop_entry():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app",
                             "org.quorle.BassStrip.desktop"))
    return parser["Desktop Entry"]


class WindowAndFiles(HostTestCase):
    def test_first_run_shows_fixed_window_and_leaves_default_files(self):
        app, window = self.start_app()
        self.assertEqual(self.env.window_size(window), (760, 790))

        # Nothing is written before something changes, not even after the autosave's delay.
        time.sleep(3.0)
        self.assertEqual(os.listdir(self.env.home), [], "files were written before any change")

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

    def start_second(self, extra_env=None, prefix=()):
        env = dict(self.env.env, **(extra_env or {}))
        return subprocess.Popen(self.env.command(list(prefix) + [ARGS.app]), env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)

    def is_viewable(self, window):
        return "Map State: IsViewable" in self.env.run(["xwininfo", "-id", str(window)]).stdout

    def test_second_start_ends_at_once_and_brings_the_window_to_the_front(self):
        app, window = self.start_app()
        self.env.run(["xdotool", "windowminimize", "--sync", str(window)])
        self.assertTrue(e2e.wait_until(lambda: not self.is_viewable(window), 10), "the window did not minimise")

        second = self.start_second()
        try:
            status = second.wait(timeout=20)
        except subprocess.TimeoutExpired:
            e2e.stop_process(second)
            self.fail("a second start kept running")
        self.assertEqual(status, 0, second.stdout.read())
        self.assertIsNone(app.process.poll(), "the first instance ended")

        self.assertTrue(e2e.wait_until(lambda: self.is_viewable(window), 10), "the window stayed minimised")
        active = lambda: self.env.run(["xdotool", "getactivewindow"]).stdout.strip() == str(window)
        self.assertTrue(e2e.wait_until(active, 10), "the window did not become the active one")
        self.assertEqual(self.env.find_windows(e2e.APP_TITLE), [window])
        self.close_and_expect_clean_exit(app, window)

    def test_another_user_runs_an_instance_of_their_own(self):
        app, window = self.start_app()

        # Another user: uid 65534 with a HOME and runtime folder of their own. JACK's sockets are per
        # user, so that one runs without audio; the point is that it runs.
        other = os.path.join(self.env.root, "other-user")
        os.chmod(self.env.root, 0o711)
        other_home, other_runtime = os.path.join(other, "home"), os.path.join(other, "runtime")
        for folder in (other, other_home, other_runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
            os.chown(folder, 65534, 65534)
        second = self.env.launch(ARGS.app, "other-user.log",
                                 extra_env={"HOME": other_home, "XDG_RUNTIME_DIR": other_runtime,
                                            "TMPDIR": other_home},
                                 prefix=["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"])
        self.apps.append(second)
        other_window = second.wait_for_window(60)
        self.assertIsNotNone(other_window, "the other user's instance opened no window\n" + second.log())
        self.assertIsNone(app.process.poll(), "the first instance ended")
        self.assertEqual(sorted(self.env.find_windows(e2e.APP_TITLE)), sorted([window, other_window]))

        # The other user's session ends: SIGTERM, and the program leaves the orderly way.
        os.killpg(second.process.pid, signal.SIGTERM)
        self.assertEqual(second.wait(60), 0, second.log())
        self.assertTrue(os.path.isfile(os.path.join(other_home, ".config", "Quorle Audio", "QuorleBassStrip.state")))
        self.close_and_expect_clean_exit(app, window)

    def test_window_names_itself_the_way_desktops_read_it(self):
        app, window = self.start_app()
        properties = self.env.run(["xprop", "-id", str(window), "_NET_WM_NAME", "_NET_WM_ICON_NAME", "WM_CLASS"]).stdout
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Quorle Bass Strip"', properties)
        self.assertIn('_NET_WM_ICON_NAME(UTF8_STRING) = "Quorle Bass Strip"', properties)
        # The desktop entry's StartupWMClass is the window's class, so docks group the two.
        wm_class = desktop_entry()["StartupWMClass"]
        self.assertIn('WM_CLASS(STRING) = "%s", "%s"' % (wm_class, wm_class), properties)
        listed = self.env.run(["wmctrl", "-l"]).stdout
        self.assertIn(hex(window)[2:], listed)
        self.assertIn("Quorle Bass Strip", [line.split(None, 3)[3] for line in listed.splitlines()
                                            if int(line.split()[0], 16) == window])
        self.close_and_expect_clean_exit(app, window)

    def test_help_and_version_print_and_open_no_window(self):
        cases = [(["--help"], 0, "Usage: quorle-bass-strip"), (["--version"], 0, "Quorle Bass Strip 1.0.0"),
                 (["--no-such-option"], 2, "unknown option '--no-such-option'")]
        for args, expected_status, expected_text in cases:
            with self.subTest(args=args):
                result = self.env.run([ARGS.app] + args, timeout=30)
                self.assertEqual(result.returncode, expected_status, result.stdout + result.stderr)
                self.assertIn(expected_text, result.stdout + result.stderr)
                self.assertEqual(self.env.find_windows(e2e.APP_TITLE), [])
        self.assertEqual(os.listdir(self.env.home), [])

    def test_quit_signals_save_and_exit_cleanly(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                app, window = self.start_app(signal_number.name + ".log")
                # The change must have reached the program (the knob shows it) and not yet the
                # file (the autosave waits two seconds), so that only the orderly quit can save
                # it. On a slow machine the autosave may win the race; then another value is tried.
                for value in (-6.5, -5.5, -4.5, -3.5):
                    before = self.window_pixels(window, OUTPUT_KNOB)
                    self.type_output_db(window, "%.1f" % value)
                    self.assertTrue(e2e.wait_until(lambda: self.window_pixels(window, OUTPUT_KNOB) != before, 20),
                                    "the OUTPUT knob did not change\n" + app.log())
                    saved = self.saved_output_db()
                    if saved is None or abs(saved - value) > 1e-3:
                        break
                    print("the autosave saved %.1f first; trying another value" % value, file=sys.stderr)
                os.killpg(app.process.pid, signal_number)
                status = app.wait(60)
                self.assertEqual(status, 0, app.log())
                self.assertAlmostEqual(self.saved_output_db(), value, places=3)
                self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "0"})
                os.remove(self.env.state_file)

    def test_a_change_survives_kill_9(self):
        app, window = self.start_app("killed.log")
        self.type_output_db(window, "-7.5")
        self.assertTrue(e2e.wait_until(lambda: os.path.isfile(self.env.state_file), 10),
                        "the change was not saved while the program ran")
        self.assertAlmostEqual(self.saved_values()["output"], -7.5, places=3)
        # The file is complete and nothing temporary is left beside it.
        self.assertEqual(os.listdir(self.env.config_folder), ["QuorleBassStrip.state"])
        self.kill_at_once(app)

        app, window = self.start_app("after-kill.log")
        self.close_and_expect_clean_exit(app, window)
        self.assertAlmostEqual(self.saved_values()["output"], -7.5, places=3)

    def test_files_follow_xdg_config_home_and_old_settings_are_moved(self):
        e2e.write_settings(self.env.legacy_settings_file, {"bassInput": 1})
        config_home = os.path.join(self.env.home, "elsewhere")
        app, window = self.start_app("xdg.log", extra_env={"XDG_CONFIG_HOME": config_home})
        self.assertFalse(os.path.exists(os.path.dirname(self.env.legacy_settings_file)),
                         "the old settings folder is still there")
        self.close_and_expect_clean_exit(app, window)

        folder = os.path.join(config_home, "Quorle Audio")
        self.assertEqual(sorted(os.listdir(folder)), ["Quorle Bass Strip.settings", "QuorleBassStrip.state"])
        self.assertEqual(e2e.read_settings(os.path.join(folder, "Quorle Bass Strip.settings")), {"bassInput": "1"})
        self.assertFalse(os.path.exists(os.path.join(self.env.home, ".config")))

    def test_unreadable_state_file_is_kept_aside(self):
        os.makedirs(self.env.config_folder)
        with open(self.env.state_file, "wb") as f:
            f.write(b"VC2!\x10\x00\x00\x00<PARAMETERS><PA")
        app, window = self.start_app("unreadable.log")
        kept = [n for n in os.listdir(self.env.config_folder) if n.endswith(".unreadable")]
        self.assertEqual(len(kept), 1, os.listdir(self.env.config_folder))
        self.assertRegex(kept[0], r"^QuorleBassStrip\.state-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.unreadable$")
        with open(os.path.join(self.env.config_folder, kept[0]), "rb") as f:
            self.assertEqual(f.read(), b"VC2!\x10\x00\x00\x00<PARAMETERS><PA")
        self.close_and_expect_clean_exit(app, window)
        self.assertEqual(self.saved_values()["output"], 0.0)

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
        garbage = bytes(rng.randrange(256) for _ in range(4096))
        with open(self.env.state_file, "wb") as f:
            f.write(garbage)

        app, window = self.start_app()
        self.close_and_expect_clean_exit(app, window)
        with open(self.env.state_file, "rb") as f:
            self.assertEqual(e2e.parse_state(f.read()), e2e.parse_state(defaults))
        kept = [n for n in os.listdir(self.env.config_folder) if n.endswith(".unreadable")]
        self.assertEqual(len(kept), 1)
        with open(os.path.join(self.env.config_folder, kept[0]), "rb") as f:
            self.assertEqual(f.read(), garbage)

    def open_audio_setup(self, app, window):
        # The "AUDIO SETUP" button sits at (350, 8, 120, 34) in the window.
        self.env.run(["xdotool", "mousemove", "--window", str(window), "410", "25", "click", "1"])
        dialogs = e2e.wait_until(lambda: self.env.find_windows("Audio Setup"), 30)
        if not dialogs:
            self.env.run(["import", "-window", "root", os.path.join(ARGS.output_dir, "audio-setup-missing.png")])
        self.assertTrue(dialogs, "the audio setup dialog did not open\n" + app.log() + app.backtrace()
                        + self.env.server_logs())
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


# One tone per input of the four-input interface; no tone is a low harmonic of another.
FOUR_INPUT_HZ = [110.0, 146.0, 196.0, 262.0]
RECORD_FRAMES = 3 * e2e.SAMPLE_RATE


class FourInputRouting(HostTestCase):
    """A four-input interface: JACK's dummy server without capture ports, and a client of the test
    in the place of the sound card, whose physical ports capture_1..capture_4 each carry a tone."""

    capture_ports = 0

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_interface()

    @classmethod
    def start_interface(cls):
        cls.interface = subprocess.Popen(cls.env.command([ARGS.interface] + [str(hz) for hz in FOUR_INPUT_HZ]),
                                         env=cls.env.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, start_new_session=True)
        cls.env.processes.append(cls.interface)
        ready = cls.interface.stdout.readline().strip()
        if ready != "ready":
            raise RuntimeError("the interface did not start: " + ready + cls.env.server_logs())

    def after_jack_restart(self):
        e2e.stop_process(self.interface)
        self.env.processes.remove(self.interface)
        self.start_interface()

    def record_outputs(self, name):
        path = os.path.join(self.env.tmp, name + ".f32")
        self.interface.stdin.write('record "%s" %d %s\n' % (e2e.JACK_CLIENT, RECORD_FRAMES, path))
        self.interface.stdin.flush()
        self.assertEqual(self.interface.stdout.readline().strip(), "recorded")
        return read_stereo(path)

    def check_hears_only(self, app, chosen, name):
        """The program's input in_N is connected to capture_N, and its output carries exactly the
        chosen input's tone."""
        port = "%s:in_%d" % (e2e.JACK_CLIENT, chosen + 1)
        self.assertIn("quorle-e2e-interface:capture_%d" % (chosen + 1), self.env.jack_connections(port),
                      app.log())
        left, right = self.record_outputs(name)
        self.assertTrue(left == right, "the two outputs differ")
        steady = left[len(left) // 3:]
        magnitudes = [tone_magnitude(steady, hz) for hz in FOUR_INPUT_HZ]
        print("%s: tone magnitudes %s" % (name, ", ".join("%.3g" % m for m in magnitudes)), file=sys.stderr)
        self.assertGreater(magnitudes[chosen], 0.01, "the chosen input's tone is missing")
        for other, magnitude in enumerate(magnitudes):
            if other != chosen:
                self.assertLess(magnitude, magnitudes[chosen] * 1e-3, "input %d is heard too" % (other + 1))

    def test_every_input_routes_exactly_its_own_tone_also_after_a_restart(self):
        for chosen in range(4):
            with self.subTest(input=chosen + 1):
                e2e.write_settings(self.env.settings_file, {"bassInput": chosen})
                app, window = self.start_app("input%d.log" % (chosen + 1), inputs=4)
                self.check_hears_only(app, chosen, "input%d" % (chosen + 1))
                self.close_and_expect_clean_exit(app, window)
                self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": str(chosen)})

    def test_input_chosen_in_the_bar_is_heard_at_once_and_after_a_restart(self):
        app, window = self.start_app("choose.log", inputs=4)
        # BASS INPUT's list opens on the current item, capture_1; two down is capture_3.
        self.env.run(["xdotool", "mousemove", "--window", str(window), "225", "25", "click", "1"])
        time.sleep(0.5)
        self.env.run(["xdotool", "key", "--delay", "150", "Down", "Down", "Return"])
        self.assertTrue(e2e.wait_until(lambda: os.path.isfile(self.env.settings_file), 10),
                        "the choice was not saved\n" + app.log())
        self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "2"})
        self.check_hears_only(app, 2, "chosen-capture3")
        self.close_and_expect_clean_exit(app, window)

        app, window = self.start_app("chosen-restart.log", inputs=4)
        self.check_hears_only(app, 2, "chosen-capture3-restarted")
        self.close_and_expect_clean_exit(app, window)

    def test_a_stored_index_beyond_the_inputs_opens_the_last_one(self):
        # An older version stored the place among the active inputs; whatever it stored, an
        # existing input opens.
        e2e.write_settings(self.env.settings_file, {"bassInput": 7})
        app, window = self.start_app("beyond.log", inputs=4)
        self.check_hears_only(app, 3, "beyond")
        self.close_and_expect_clean_exit(app, window)
        self.assertEqual(e2e.read_settings(self.env.settings_file), {"bassInput": "3"})


def main():
    e2e.run_cases(sys.modules[__name__], ["--app", "--probe", "--interface", "--render", "--output-dir"])


if __name__ == "__main__":
    main()

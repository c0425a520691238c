"""The panel of the real program, driven by real clicks, drags and key presses on a private X display
and JACK dummy server.

    python3 test_panel.py --app PROGRAM --probe JACK_PROBE --label-reference LABEL_TOOL --output-dir DIR [unittest args]
"""

import math
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import quorle_e2e as e2e
import test_host
import test_recorder

ARGS = None

# The panel lies below the 50 pixel bar; these are window coordinates of its parts.
PANEL_TOP = 50
TUNER_SWITCH = (50 + 55, PANEL_TOP + 191 + 15)
RECORD_BUTTON = (460 + 58, PANEL_TOP + 606 + 16)
STOP_BUTTON = (591 + 58, PANEL_TOP + 606 + 16)
TIME_LABEL = (460, PANEL_TOP + 646, 116, 28)
STATUS_LABEL = (584, PANEL_TOP + 646, 130, 28)
GATE_THRESHOLD_KNOB = (265, PANEL_TOP + 125, 92, 100)
OUTPUT_KNOB = (655, PANEL_TOP + 422, 76, 78)
TUNER_DISPLAY = (30, PANEL_TOP + 226)
MUTE_SWITCH = (30 + 25, PANEL_TOP + 226 + 7)
OUTPUT_METER_VALUE = (345 + 30, PANEL_TOP + 588 + 83, 64, 18)
OUTPUT_METER_CENTRE = (345 + 50, PANEL_TOP + 588 + 52)
OUTPUT_METER_BAR = (345 + 5, PANEL_TOP + 588 + 5, 20, 95)
# The downtune engine selector's three choices, left to right: a point inside each near its top left corner.
ENGINE_CHOICE_CORNERS = {"LIVE": (30 + 4, PANEL_TOP + 170 + 4), "SPECTRAL": (80 + 4, PANEL_TOP + 170 + 4),
                         "STUDIO": (130 + 4, PANEL_TOP + 170 + 4)}
ENGINE_INDEX = {"LIVE": 0.0, "STUDIO": 1.0, "SPECTRAL": 2.0}
ACCENT = 0xE5A536
EQUALIZER_SWITCH_BOTTOM_ROW = PANEL_TOP + 401 + 27
EQUALIZER_FRAME_POINT = (330, PANEL_TOP + 450)

BAR_SELECTOR = (120, 8, 210, 34)
# The preset selector and SAVE, right of AUDIO SETUP in the bar.
PRESET_SELECTOR = (620, 25)
PRESET_SAVE = (725, 25)
BAR_BACKGROUND = 0x111317
NO_DEVICE_RED = 0xFF5C5C
RECORDER_FILL = 0x1B1F24
WHITE = 0xFFFFFF
STATUS_GREY = 0xAEB4BC
GREEN = 0x45C95A
NOTE_WHITE = 0xF0F1F2
CLIP_RED = 0xFF5C5C
LIT_FRAME = 0x1B1F24
UNLIT_FRAME = 0x171A1E


class Screenshot:
    """The window's pixels, as the X server shows them."""

    def __init__(self, environment, window, path):
        result = environment.run(["import", "-window", str(window), path])
        if result.returncode != 0:
            raise RuntimeError("import failed: " + result.stderr)
        self.path = path
        self.width, self.height, self.rgb = read_rgb(path)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return (self.rgb[i] << 16) | (self.rgb[i + 1] << 8) | self.rgb[i + 2]

    def crop(self, area):
        x, y, w, h = area
        return [self.pixel(x + i, y + j) for j in range(h) for i in range(w)]

    def count(self, area, colour):
        return sum(1 for p in self.crop(area) if p == colour)

    def columns_with(self, area, colour):
        x, y, w, h = area
        return [i for i in range(w) if any(self.pixel(x + i, y + j) == colour for j in range(h))]


def read_rgb(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, rgb


def differing_pixels(first, second, area):
    """Pixels that differ by more than the rounding of differently clipped repaints."""
    return sum(1 for a, b in zip(first.crop(area), second.crop(area)) if channel_distance(a, b) > 2)


def channel_distance(a, b):
    return max(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) for s in (0, 8, 16))


def defunct_children(pid):
    """Children of the process that ended and were never reaped."""
    children = []
    task_folder = "/proc/%d/task" % pid
    for task in os.listdir(task_folder):
        with open(os.path.join(task_folder, task, "children")) as f:
            children += [int(c) for c in f.read().split()]
    defunct = []
    for child in children:
        try:
            with open("/proc/%d/stat" % child) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    defunct.append(child)
        except FileNotFoundError:
            pass
    return defunct


def ogg_seconds(path):
    """Playback length as an independent decoder (vorbis-tools' ogginfo) reports it."""
    result = subprocess.run(["ogginfo", path], capture_output=True, text=True)
    match = re.search(r"Playback length:\s*(\d+)m:([\d.]+)s", result.stdout)
    return (int(match.group(1)) * 60 + float(match.group(2))) if match else None


class Panel(test_host.HostTestCase):
    def click(self, window, point):
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(point[0]), str(point[1]),
                      "click", "1"])

    def move_mouse_away(self):
        # Hovering changes how knobs and buttons look; park the pointer in the screen's corner.
        self.env.run(["xdotool", "mousemove", "1279", "1023"])

    def screenshot(self, window, name):
        return Screenshot(self.env, window, os.path.join(ARGS.output_dir, name))

    def label_matches(self, shot, area, text, colour, background=RECORDER_FILL):
        """True when the label area of the screenshot shows text as the panel's labels draw it."""
        x, y, w, h = area
        path = os.path.join(self.env.tmp, "label-%s.png" % re.sub(r"\W", "_", text))
        result = subprocess.run([ARGS.label_reference, text, str(w), str(h), "ff%06x" % colour,
                                 "ff%06x" % background, path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        _, _, rgb = read_rgb(path)
        reference = [(rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2] for i in range(0, len(rgb), 3)]
        return all(channel_distance(a, b) <= 2 for a, b in zip(shot.crop(area), reference))

    def start_feed(self, name, seconds):
        """Plays 110 Hz into the program's first input in the background."""
        feeds = []
        for i in range(2):
            path = os.path.join(self.env.tmp, "%s-feed%d.f32" % (name, i + 1))
            test_host.write_floats(path, test_host.sine(110.0, seconds))
            feeds.append(path)
        record = os.path.join(self.env.tmp, name + "-record.f32")
        probe = subprocess.Popen(self.env.command([ARGS.probe, e2e.JACK_CLIENT, feeds[0], feeds[1], record, "0"]),
                                 env=self.env.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(e2e.stop_process, probe)
        # The probe waits a few cycles after connecting before it plays.
        time.sleep(0.5)
        return probe

    def test_tuner_shows_a_played_a_in_tune(self):
        app, window = self.start_app("tuner.log")
        self.assertTrue(app.wait_for_jack_ports(), app.log())
        probe = self.start_feed("tuner", 6.0)

        self.click(window, TUNER_SWITCH)
        self.move_mouse_away()
        tx, ty = TUNER_DISPLAY

        def shows_in_tune():
            shot = self.screenshot(window, "panel-tuner.png")
            return shot if shot.pixel(tx + 75, ty + 62) == GREEN else None

        shot = e2e.wait_until(shows_in_tune, 4.0, 0.2)
        self.assertIsNotNone(shot, "the tuner lamp did not turn green\n" + app.log())

        # The note with its octave: "A2", one letter and a digit, wider than a letter alone and narrower than a
        # name with a sharp or flat; right of it the deviation in cents, green too ("0.0 ct", "+0.3 ct" ...).
        note_columns = shot.columns_with((tx, ty + 14, 100, 30), GREEN)
        self.assertTrue(note_columns, "no green note name")
        self.assertGreater(note_columns[-1] - note_columns[0], 24)
        self.assertLess(note_columns[-1] - note_columns[0], 40)
        cents_columns = shot.columns_with((tx + 102, ty + 22, 46, 16), GREEN)
        self.assertTrue(cents_columns, "no green deviation in cents beside the note")
        self.assertGreater(cents_columns[-1] - cents_columns[0], 20)
        self.assertLess(cents_columns[-1] - cents_columns[0], 44)
        self.assertEqual(shot.columns_with((tx, ty + 14, 150, 30), NOTE_WHITE), [])
        # "IN TUNE" in green, no arrow lit, and the OUTPUT note in white without downtune.
        self.assertGreater(sum(1 for p in shot.crop((tx, ty + 76, 150, 16)) if channel_distance(p, GREEN) < 40), 10)
        self.assertEqual(shot.count((tx, ty + 50, 150, 25), 0xE5A536), 0)
        self.assertGreater(shot.count((30, PANEL_TOP + 331, 150, 30), NOTE_WHITE), 20)

        probe.wait(30)
        self.close_and_expect_clean_exit(app, window)

    def test_mute_silences_the_speakers_while_the_tuner_reads_and_a_take_records_the_strip(self):
        app, window = self.start_app("mute.log")
        self.assertTrue(app.wait_for_jack_ports(), app.log())
        self.click(window, TUNER_SWITCH)
        self.click(window, MUTE_SWITCH)
        self.move_mouse_away()
        time.sleep(0.3)
        probe = self.start_feed("mute", 7.0)
        tx, ty = TUNER_DISPLAY

        def shows_in_tune():
            shot = self.screenshot(window, "panel-mute-tuner.png")
            return shot if (shot.width, shot.height) == (760, 790) and shot.pixel(tx + 75, ty + 62) == GREEN else None

        # The bass reaches the tuner, which reads it while nothing leaves the strip.
        self.assertIsNotNone(e2e.wait_until(shows_in_tune, 5.0, 0.2), "the tuner did not read the note\n" + app.log())

        # A take meanwhile records the strip's sound, and the record meter shows it.
        self.click(window, RECORD_BUTTON)
        self.move_mouse_away()
        time.sleep(1.5)
        shot = self.screenshot(window, "panel-mute-recording.png")
        self.assertGreater(shot.count(OUTPUT_METER_BAR, GREEN), 100, "the record meter shows nothing")
        self.click(window, STOP_BUTTON)
        self.move_mouse_away()
        self.assertTrue(e2e.wait_until(lambda: self.label_matches(self.screenshot(window, "panel-mute-saved.png"),
                                                                  STATUS_LABEL, "SAVED", STATUS_GREY), 10.0, 0.3),
                        "status is not SAVED")

        probe.wait(30)
        left, right = test_host.read_stereo(os.path.join(self.env.tmp, "mute-record.f32"))
        self.assertGreater(len(left), int(3.0 * e2e.SAMPLE_RATE))
        self.assertEqual(max(abs(v) for v in left + right), 0.0, "the muted outputs are not silent")

        # The take, normalised to -1 dBFS, against its DI, the raw input: the same tone, not silence.
        folder = os.path.join(self.env.home, "Music", "Quorle Bass Strip")
        takes = [f for f in os.listdir(folder) if f.endswith(".ogg")]
        self.assertEqual(len(takes), 1, takes)
        scratch = os.path.join(self.env.tmp, "mute-decoded")
        os.makedirs(scratch, exist_ok=True)
        _, ogg = test_recorder.decode_ogg(os.path.join(folder, takes[0]), scratch)
        _, _, _, codes = test_recorder.decode_flac(
            os.path.join(folder, "DI", takes[0][:-len(".ogg")] + "_DI.flac"), scratch)
        di = [c / 8388608.0 for c in codes]
        take_peak, di_peak = max(abs(v) for v in ogg[0]), max(abs(v) for v in di)
        print("muted take: Ogg peak %.4f, DI peak %.4f" % (take_peak, di_peak), file=sys.stderr)
        self.assertAlmostEqual(20 * math.log10(take_peak), -1.0, delta=0.5)
        self.assertGreater(di_peak, 0.1)
        self.assertGreater(test_recorder.correlation(ogg[0], di), 0.9)

        self.close_and_expect_clean_exit(app, window)
        with open(self.env.state_file, "rb") as f:
            values = e2e.parse_state(f.read())
        self.assertEqual((values["tunerOn"], values["tunerMute"]), (1.0, 1.0))

    def test_record_three_seconds_saves_an_ogg_take(self):
        app, window = self.start_app("record.log")
        self.assertTrue(app.wait_for_jack_ports(), app.log())
        probe = self.start_feed("record", 8.0)

        self.click(window, RECORD_BUTTON)
        started = time.monotonic()
        self.move_mouse_away()
        time.sleep(1.0)
        shot = self.screenshot(window, "panel-recording.png")
        self.assertTrue(self.label_matches(shot, STATUS_LABEL, "RECORDING", STATUS_GREY), "status is not RECORDING")

        time.sleep(max(0.0, 3.4 - (time.monotonic() - started)))
        self.click(window, STOP_BUTTON)
        self.move_mouse_away()
        time.sleep(0.5)
        shot = self.screenshot(window, "panel-saved.png")
        self.assertTrue(self.label_matches(shot, STATUS_LABEL, "SAVED", STATUS_GREY), "status is not SAVED")
        self.assertTrue(any(self.label_matches(shot, TIME_LABEL, t, WHITE) for t in ("00:03", "00:04")),
                        "the time label does not read about 00:03")

        folder = os.path.join(self.env.home, "Music", "Quorle Bass Strip")
        takes = [f for f in os.listdir(folder) if f.endswith(".ogg")]
        self.assertEqual(len(takes), 1, takes)
        self.assertRegex(takes[0], r"^QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.ogg$")
        seconds = ogg_seconds(os.path.join(folder, takes[0]))
        self.assertIsNotNone(seconds, "ogginfo cannot read the take")
        self.assertGreater(seconds, 2.9)
        self.assertLess(seconds, 4.2)
        self.assertEqual([f for f in os.listdir(self.env.tmp) if f.endswith(".raw")], [])

        probe.wait(30)
        self.close_and_expect_clean_exit(app, window)

    def fake_file_manager(self):
        """Puts a stand-in for the desktop's opener first on the program's PATH; returns the file in which it
        notes every folder it is asked to show."""
        folder = os.path.join(self.env.root, "fake-bin")
        opened = os.path.join(self.env.root, "opened.txt")
        os.makedirs(folder, exist_ok=True)
        if os.path.exists(opened):
            os.remove(opened)
        script = os.path.join(folder, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        os.chmod(script, 0o755)
        saved_path = self.env.env["PATH"]
        self.env.env["PATH"] = folder + ":" + saved_path
        self.addCleanup(self.env.env.__setitem__, "PATH", saved_path)
        return opened

    def tooltip_shown(self, before, after, text, rows=None):
        """True when after shows, where it differs from before, a tooltip drawn exactly as one holding text.
        rows (first, end) limits the search to the window's rows where the tooltip can be, away from meters
        that may still move."""
        row_bytes = after.width * 3
        first_row, end_row = rows or (0, after.height)
        changed = [(x, y) for y in range(first_row, end_row)
                   if after.rgb[y * row_bytes:(y + 1) * row_bytes] != before.rgb[y * row_bytes:(y + 1) * row_bytes]
                   for x in range(after.width) if channel_distance(after.pixel(x, y), before.pixel(x, y)) > 2]
        if not changed:
            return False
        left, top = min(x for x, _ in changed), min(y for _, y in changed)
        path = os.path.join(self.env.tmp, "tooltip.png")
        result = subprocess.run([ARGS.label_reference, "--tooltip", text, path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        width, height, rgb = read_rgb(path)
        if left + width > after.width or top + height > after.height:
            return False
        # The rounded corners show what lies under the tooltip; compare the inside.
        for y in range(3, height - 3):
            for x in range(3, width - 3):
                i = (y * width + x) * 3
                reference = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]
                if channel_distance(after.pixel(left + x, top + y), reference) > 2:
                    return False
        return True

    def record_short_take(self, window, name):
        """Records 1.5 s of the feed; returns the feed's probe and the panel showing SAVED."""
        probe = self.start_feed(name, 5.0)
        self.click(window, RECORD_BUTTON)
        time.sleep(1.5)
        self.click(window, STOP_BUTTON)
        self.move_mouse_away()
        time.sleep(0.5)
        before = self.screenshot(window, "panel-%s-before.png" % name)
        self.assertTrue(self.label_matches(before, STATUS_LABEL, "SAVED", STATUS_GREY), "status is not SAVED")
        return probe, before

    def test_status_after_a_take_shows_its_path_and_a_click_opens_its_folder(self):
        opened = self.fake_file_manager()
        app, window = self.start_app("status.log")
        self.assertTrue(app.wait_for_jack_ports(), app.log())
        probe, before = self.record_short_take(window, "status")

        folder = os.path.join(self.env.home, "Music", "Quorle Bass Strip")
        takes = [f for f in os.listdir(folder) if f.endswith(".ogg")]
        self.assertEqual(len(takes), 1, takes)

        # Resting the pointer on the status shows the take's full path.
        x, y, w, h = STATUS_LABEL
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(x + w // 2), str(y + h // 2)])
        path = os.path.join(folder, takes[0])
        shot = e2e.wait_until(lambda: (lambda s: s if self.tooltip_shown(before, s, path) else None)(
            self.screenshot(window, "panel-status-tooltip.png")), 5.0, 0.3)
        self.assertIsNotNone(shot, "no tooltip with the take's path appeared")

        # A click asks the desktop to show the take's folder.
        self.click(window, (x + w // 2, y + h // 2))
        self.assertTrue(e2e.wait_until(lambda: os.path.exists(opened), 5.0), "nothing was opened")
        with open(opened) as f:
            self.assertEqual(f.read().splitlines(), [folder])

        probe.wait(30)
        self.close_and_expect_clean_exit(app, window)

    def wait_for_save_dialog(self, app):
        dialogs = e2e.wait_until(lambda: self.env.find_windows("Save preset"), 10.0, 0.1)
        self.assertTrue(dialogs, "the save dialog did not open\n" + app.log())
        # The window manager hands the new window the focus once it is mapped.
        time.sleep(0.5)
        return dialogs[0]

    def save_through_the_dialog(self, app, window, typed):
        """SAVE, then what a player types at once, with no click in the name field, and Enter."""
        self.click(window, PRESET_SAVE)
        self.wait_for_save_dialog(app)
        self.env.run(["xdotool", "type", "--delay", "50", typed])
        self.env.run(["xdotool", "key", "Return"])

    def test_save_dialog_takes_the_typed_name_and_refuses_a_factory_name(self):
        app, window = self.start_app("save-dialog.log")
        presets = os.path.join(self.env.config_folder, "Presets")
        listed = lambda: sorted(os.listdir(presets)) if os.path.isdir(presets) else []

        # Factory "Driven" from the selector's list: below the FACTORY heading, the second entry.
        self.click(window, PRESET_SELECTOR)
        time.sleep(0.5)
        for key in ("Down", "Down", "Return"):
            self.env.run(["xdotool", "key", key])
            time.sleep(0.1)
        time.sleep(0.5)

        # SAVE offers "Driven" selected: what is typed replaces it and Enter saves under it.
        self.save_through_the_dialog(app, window, "My Tone")
        self.assertTrue(e2e.wait_until(lambda: listed() == ["My Tone.qbspreset"], 5.0),
                        "not saved as My Tone: %r\n%s" % (listed(), app.log()))
        self.assertTrue(e2e.wait_until(lambda: not self.env.find_windows("Save preset"), 5.0), "the dialog stayed open")

        # The preset holds Driven's sound, not the tuner.
        with open(os.path.join(presets, "My Tone.qbspreset"), "rb") as f:
            values = e2e.parse_state(f.read())
        self.assertEqual(values["drive"], 15.0)
        self.assertNotIn("tunerOn", values)

        # A factory preset's name, in any case, brings the dialog back instead of saving; the next name is saved.
        self.save_through_the_dialog(app, window, "driven")
        time.sleep(0.5)
        self.assertEqual(listed(), ["My Tone.qbspreset"], "saved under a factory name")
        self.wait_for_save_dialog(app)
        self.env.run(["xdotool", "type", "--delay", "50", "Gig"])
        self.env.run(["xdotool", "key", "Return"])
        self.assertTrue(e2e.wait_until(lambda: listed() == ["Gig.qbspreset", "My Tone.qbspreset"], 5.0),
                        "not saved as Gig: %r" % listed())
        self.close_and_expect_clean_exit(app, window)

    def test_without_a_file_manager_the_status_tooltip_says_so_and_no_child_is_left(self):
        # A PATH with nothing on it but what starts the program in its environment: no xdg-open, no gio.
        folder = os.path.join(self.env.root, "bin-without-file-manager")
        os.makedirs(folder, exist_ok=True)
        for tool in ("nsenter",):
            if shutil.which(tool) and not os.path.exists(os.path.join(folder, tool)):
                os.symlink(shutil.which(tool), os.path.join(folder, tool))
        app, window = self.start_app("no-file-manager.log", extra_env={"PATH": folder})
        probe, before = self.record_short_take(window, "no-file-manager")

        # A click asks for the take's folder; the tooltip then says there is nothing to show it with.
        x, y, w, h = STATUS_LABEL
        self.click(window, (x + w // 2, y + h // 2))
        time.sleep(0.3)
        # The picture to find the tooltip against, once the output meter has fallen to rest.
        probe.wait(30)
        self.move_mouse_away()
        time.sleep(3.0)
        before = self.screenshot(window, "panel-no-file-manager-clicked.png")
        # Elsewhere than the click: a tooltip never shows where the mouse was last pressed.
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(x + w // 2 + 10), str(y + h // 2)])
        takes = os.path.join(self.env.home, "Music", "Quorle Bass Strip")
        text = "No file manager to open " + takes
        # Below the compressor section, whose gain reduction meter may still be settling.
        rows = (PANEL_TOP + 395, 790)
        shot = e2e.wait_until(lambda: (lambda s: s if self.tooltip_shown(before, s, text, rows) else None)(
            self.screenshot(window, "panel-no-file-manager-tooltip.png")), 5.0, 0.3)
        self.assertIsNotNone(shot, "no tooltip saying there is no file manager appeared (%r)\n%s"
                             % (app.process.poll(), app.log()))
        self.assertEqual(defunct_children(app.process.pid), [])
        self.close_and_expect_clean_exit(app, window)

    def test_click_on_the_output_meter_resets_clip(self):
        defaults = self.first_run_state()
        with open(self.env.state_file, "wb") as f:
            f.write(e2e.make_state({"output": 12.0, "distGain": 12.0, "gateOn": 0.0}, defaults))
        app, window = self.start_app("clip.log")
        self.assertTrue(app.wait_for_jack_ports(), app.log())
        self.start_feed("clip", 1.5).wait(30)
        self.move_mouse_away()
        time.sleep(0.3)
        shot = self.screenshot(window, "panel-clip.png")
        self.assertGreater(shot.count(OUTPUT_METER_VALUE, CLIP_RED), 10, "CLIP did not light")

        # The strip is quiet again; CLIP stays until the click.
        time.sleep(1.0)
        shot = self.screenshot(window, "panel-clip-held.png")
        self.assertGreater(shot.count(OUTPUT_METER_VALUE, CLIP_RED), 10, "CLIP went out by itself")
        self.click(window, OUTPUT_METER_CENTRE)
        self.move_mouse_away()
        time.sleep(0.3)
        shot = self.screenshot(window, "panel-clip-reset.png")
        self.assertEqual(shot.count(OUTPUT_METER_VALUE, CLIP_RED), 0, "CLIP is still lit after the click")
        self.close_and_expect_clean_exit(app, window)

    def test_equalizer_switch_toggles_from_its_bottom_edge(self):
        app, window = self.start_app("eq-edge.log")
        self.move_mouse_away()

        seen = []

        def shows_frame(colour):
            shot = self.screenshot(window, "panel-eq-edge.png")
            # A capture taken while the X server is busy can come back short; it does not count.
            seen[:] = [(shot.width, shot.height)]
            if (shot.width, shot.height) != (760, 790):
                return None
            seen.append("%06x" % shot.pixel(*EQUALIZER_FRAME_POINT))
            return shot if shot.pixel(*EQUALIZER_FRAME_POINT) == colour else None

        # Under load the first paint can take a while after the window has its size.
        self.assertIsNotNone(e2e.wait_until(lambda: shows_frame(LIT_FRAME), 15.0, 0.2),
                             "the EQ frame is not lit: %s" % seen)

        # The bottom row of the switch, over the top of the LOW MID knob's bounds, and at its right end.
        for x, frame in ((471, UNLIT_FRAME), (634, LIT_FRAME)):
            self.click(window, (x, EQUALIZER_SWITCH_BOTTOM_ROW))
            self.move_mouse_away()
            shot = e2e.wait_until(lambda: shows_frame(frame), 5.0, 0.2)
            self.assertIsNotNone(shot, "a click at (%d, bottom row) did not toggle the EQUALIZER switch: %s"
                                 % (x, seen))
        self.close_and_expect_clean_exit(app, window)

    def test_engine_selector_shows_an_old_studio_state_and_saves_the_choice_clicked(self):
        # A state saved while the engine was an on/off switch: downtune on, studio on.
        defaults = self.first_run_state()
        with open(self.env.state_file, "wb") as f:
            f.write(e2e.make_state({"downTuneOn": 1.0, "downTuneStudio": 1.0}, defaults))
        app, window = self.start_app("engine.log")
        self.move_mouse_away()

        seen = []

        def lit_choice():
            shot = self.screenshot(window, "panel-engine.png")
            if (shot.width, shot.height) != (760, 790):
                return None
            lit = [name for name, point in ENGINE_CHOICE_CORNERS.items() if shot.pixel(*point) == ACCENT]
            seen[:] = lit
            return lit[0] if len(lit) == 1 else None

        self.assertEqual(e2e.wait_until(lambda: lit_choice() == "STUDIO" or None, 15.0, 0.2), True,
                         "STUDIO is not the one lit choice: %s" % seen)

        for name in ("SPECTRAL", "LIVE", "SPECTRAL"):
            x, y = ENGINE_CHOICE_CORNERS[name]
            self.click(window, (x + 20, y + 5))
            self.move_mouse_away()
            self.assertEqual(e2e.wait_until(lambda: lit_choice() == name or None, 5.0, 0.2), True,
                             "a click on %s did not light it alone: %s" % (name, seen))
        self.close_and_expect_clean_exit(app, window)

        with open(self.env.state_file, "rb") as f:
            values = e2e.parse_state(f.read())
        self.assertEqual(values["downTuneStudio"], ENGINE_INDEX["SPECTRAL"])
        self.assertEqual(values["downTuneOn"], 1.0)

    def test_knob_turned_by_drag_and_by_typing_keeps_its_value_after_restart(self):
        app, window = self.start_app("knobs-first.log")
        self.move_mouse_away()
        time.sleep(0.3)
        before = self.screenshot(window, "panel-knobs-before.png")

        # Drag the gate threshold knob upwards, then type a value into the OUTPUT knob's text box.
        kx, ky, kw, kh = GATE_THRESHOLD_KNOB
        cx, cy = kx + kw // 2, ky + 40
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(cx), str(cy), "mousedown", "1"])
        for step in range(1, 9):
            self.env.run(["xdotool", "mousemove", "--window", str(window), str(cx), str(cy - 6 * step)])
        self.env.run(["xdotool", "mouseup", "1"])

        ox, oy, ow, oh = OUTPUT_KNOB
        self.click(window, (ox + ow // 2, oy + oh - 10))
        time.sleep(0.2)
        self.env.run(["xdotool", "type", "--delay", "50", "--", "-6.5"])
        self.env.run(["xdotool", "key", "Return"])
        self.move_mouse_away()
        time.sleep(0.3)
        changed = self.screenshot(window, "panel-knobs-changed.png")
        self.close_and_expect_clean_exit(app, window)

        with open(self.env.state_file, "rb") as f:
            values = e2e.parse_state(f.read())
        self.assertGreater(values["gateThreshold"], -55.0)
        self.assertAlmostEqual(values["output"], -6.5, places=3)

        app, window = self.start_app("knobs-second.log")
        self.move_mouse_away()
        time.sleep(0.5)
        restarted = self.screenshot(window, "panel-knobs-restarted.png")
        for area in (GATE_THRESHOLD_KNOB, OUTPUT_KNOB):
            self.assertGreater(differing_pixels(changed, before, area), 20, "the knob did not change")
            self.assertEqual(differing_pixels(restarted, changed, area), 0, "the knob lost its value on restart")
        self.close_and_expect_clean_exit(app, window)

    def shows_no_device(self, window, name):
        shot = self.screenshot(window, name)
        return self.label_matches(shot, BAR_SELECTOR, "NO AUDIO DEVICE", NO_DEVICE_RED, BAR_BACKGROUND)

    def check_record_is_refused(self, window, name):
        self.click(window, RECORD_BUTTON)
        self.move_mouse_away()
        time.sleep(1.5)
        shot = self.screenshot(window, name)
        self.assertTrue(self.label_matches(shot, STATUS_LABEL, "NO AUDIO DEVICE", STATUS_GREY),
                        "RECORD did not say why it was refused")
        self.assertTrue(self.label_matches(shot, TIME_LABEL, "00:00", WHITE), "a take clock runs")
        self.assertFalse(os.path.exists(os.path.join(self.env.home, "Music", "Quorle Bass Strip")))
        self.assertEqual([f for f in os.listdir(self.env.tmp) if f.endswith(".raw")], [])

    def test_without_an_audio_device_the_bar_says_so_and_record_is_refused(self):
        # No JACK server of that name, and ALSA has no devices.
        app, window = self.start_app("no-device.log", extra_env={"JACK_DEFAULT_SERVER": "quorle-e2e-none"},
                                     expect_jack=False)
        self.move_mouse_away()
        self.assertTrue(e2e.wait_until(lambda: self.shows_no_device(window, "no-device.png"), 5, 0.2),
                        "the bar does not say NO AUDIO DEVICE\n" + app.log())
        self.check_record_is_refused(window, "no-device-record.png")
        self.close_and_expect_clean_exit(app, window)

    def test_when_the_device_stops_the_bar_says_so(self):
        app, window = self.start_app("device-stops.log")
        self.move_mouse_away()
        time.sleep(0.5)
        self.assertFalse(self.shows_no_device(window, "device-running.png"))

        self.env.stop_jack()
        try:
            self.assertTrue(e2e.wait_until(lambda: self.shows_no_device(window, "device-stopped.png"), 10, 0.2),
                            "the bar does not say NO AUDIO DEVICE after the server went\n" + app.log())
            self.check_record_is_refused(window, "device-stopped-record.png")
            self.close_and_expect_clean_exit(app, window)
        finally:
            self.env.restart_jack()

    def test_window_shows_bar_and_full_panel(self):
        app, window = self.start_app("panel.log")
        self.move_mouse_away()
        time.sleep(0.3)
        shot = self.screenshot(window, "panel.png")
        print("screenshot: " + shot.path, file=sys.stderr)
        self.assertEqual((shot.width, shot.height), (760, 790))
        # The title in the panel's amber, and the bottom 20 pixels below the panel's frames plain background.
        self.assertGreater(shot.count((25, PANEL_TOP + 15, 300, 40), 0xE5A536), 100)
        self.assertEqual(set(shot.crop((0, 770, 760, 20))), {0x111317})
        self.close_and_expect_clean_exit(app, window)

    def test_window_can_be_neither_resized_nor_maximised(self):
        app, window = self.start_app("fixed-size.log")
        hints = self.env.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"]).stdout
        self.assertIn("program specified minimum size: 760 by 790", hints)
        self.assertIn("program specified maximum size: 760 by 790", hints)

        # The window manager keeps the size whatever is asked of it, and the native title bar stays.
        self.env.run(["wmctrl", "-i", "-r", str(window), "-b", "add,maximized_vert,maximized_horz"])
        self.env.run(["xdotool", "windowsize", str(window), "1000", "900"])
        time.sleep(0.5)
        self.assertEqual(self.env.window_size(window), (760, 790))
        # Openbox puts the frame's extents (left, right, top, bottom) on the client window.
        extents = self.env.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout
        match = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
        self.assertIsNotNone(match, extents)
        self.assertGreater(int(match.group(3)), 10, "no title bar above the window")
        self.close_and_expect_clean_exit(app, window)


ZOOM_LEVELS = [100, 125, 150, 175, 200]


def zoomed_size(percent):
    return round(760 * percent / 100), round(790 * percent / 100)


def picture_distance(first, second):
    """How far apart two equally sized screenshots are: the share of pixels whose colour differs by more
    than an eighth of the range, after both are blurred over a pixel (so that the finer edges a larger
    zoom draws count as the same picture, and a component out of place does not)."""
    a = [channel_distance(p, q) > 32 for p, q in zip(first.rgb_pixels(), second.rgb_pixels())]
    return sum(a) / len(a)


class BlurredPicture:
    """A screenshot scaled to a size and blurred, as the zoom comparison reads it."""

    def __init__(self, path, size, blurred_path):
        subprocess.run(["convert", path, "-resize", "%dx%d!" % size, "-blur", "0x1", blurred_path], check=True)
        self.width, self.height, self.rgb = read_rgb(blurred_path)

    def rgb_pixels(self):
        return [(self.rgb[i] << 16) | (self.rgb[i + 1] << 8) | self.rgb[i + 2] for i in range(0, len(self.rgb), 3)]


class Zoom(test_host.HostTestCase):
    """The panel zoom: the window at each level, and the keys that change it. The display is large enough
    for the largest level."""

    screen_size = "1800x1800"
    move_mouse_away = Panel.move_mouse_away
    screenshot = Panel.screenshot

    def hints(self, window):
        return self.env.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"]).stdout

    def test_every_level_shows_the_panel_at_100_percent_drawn_larger_and_keeps_its_size(self):
        app, window = self.start_app("zoom-100.log")
        self.move_mouse_away()
        time.sleep(0.3)
        base = self.screenshot(window, "zoom-100.png")
        self.close_and_expect_clean_exit(app, window)

        for percent in ZOOM_LEVELS[1:]:
            with self.subTest(zoom=percent):
                size = zoomed_size(percent)
                settings = {"panelZoom": percent}
                e2e.write_settings(self.env.settings_file, settings)
                app, window = self.start_app("zoom-%d.log" % percent, size=size)
                # Fixed at the zoomed size: the window manager offers no resizing.
                self.assertIn("program specified minimum size: %d by %d" % size, self.hints(window))
                self.assertIn("program specified maximum size: %d by %d" % size, self.hints(window))
                self.env.run(["xdotool", "windowsize", str(window), "700", "700"])
                self.move_mouse_away()
                time.sleep(0.5)
                kept_size = self.env.window_size(window)
                shot = self.screenshot(window, "zoom-%d.png" % percent)
                self.close_and_expect_clean_exit(app, window)
                self.assertEqual(kept_size, size)
                self.assertEqual((shot.width, shot.height), size)

                expected = BlurredPicture(base.path, size, os.path.join(self.env.tmp, "expected-%d.png" % percent))
                seen = BlurredPicture(shot.path, size, os.path.join(self.env.tmp, "seen-%d.png" % percent))
                distance = picture_distance(expected, seen)
                print("zoom %d%%: %.4f of the pixels differ from the 100%% picture scaled" % (percent, distance),
                      file=sys.stderr)
                self.assertLess(distance, 0.015)

                # The measure tells a panel out of place: the same picture two pixels lower.
                shifted_path = os.path.join(self.env.tmp, "shifted-%d.png" % percent)
                subprocess.run(["convert", shot.path, "-roll", "+0+2", shifted_path], check=True)
                shifted = BlurredPicture(shifted_path, size, os.path.join(self.env.tmp, "shifted-b-%d.png" % percent))
                self.assertGreater(picture_distance(expected, shifted), 3 * distance + 0.01)

    def press(self, window, keys):
        self.env.run(["xdotool", "windowactivate", "--sync", str(window)])
        self.env.run(["xdotool", "key", "--clearmodifiers", keys])

    def test_ctrl_plus_minus_and_zero_step_the_zoom_and_the_settings_keep_it(self):
        app, window = self.start_app("zoom-keys.log")
        for keys, percent in (("ctrl+plus", 125), ("ctrl+equal", 150), ("ctrl+KP_Add", 175), ("ctrl+plus", 200),
                              ("ctrl+plus", 200), ("ctrl+minus", 175), ("ctrl+KP_Subtract", 150), ("ctrl+0", 100),
                              ("ctrl+minus", 100), ("ctrl+plus", 125)):
            with self.subTest(keys=keys, zoom=percent):
                self.press(window, keys)
                size = zoomed_size(percent)
                reached = e2e.wait_until(lambda: self.env.window_size(window) == size, 10)
                self.assertTrue(reached, "%s: %r, not %r" % (keys, self.env.window_size(window), size))
                self.assertTrue(e2e.wait_until(lambda: e2e.read_settings(self.env.settings_file).get("panelZoom")
                                               == str(percent), 5))
        self.close_and_expect_clean_exit(app, window)

        # The next start opens at the zoom the player left.
        app, window = self.start_app("zoom-kept.log", size=zoomed_size(125))
        self.close_and_expect_clean_exit(app, window)


def main():
    e2e.run_cases(sys.modules[__name__], ["--app", "--probe", "--label-reference", "--output-dir"],
                  ["--interface", "--render"], [test_host])


if __name__ == "__main__":
    main()

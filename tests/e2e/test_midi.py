"""Foot control of the real program: MIDI messages from a JACK client, as a foot controller connected
in JACK sends them, into the program's JACK MIDI port, checked on the state file and on the screen.

    python3 test_midi.py --app PROGRAM --probe JACK_PROBE --midi-sender SENDER --label-reference LABEL_TOOL
                         --output-dir DIR [unittest args]
"""

import os
import subprocess
import sys
import time
import unittest

import quorle_e2e as e2e
import test_host
import test_panel

ARGS = None

MIDI_PORT = "Quorle Bass Strip MIDI:midi_in"

# A point inside each section's frame, clear of its knobs and captions, in window coordinates.
PANEL_TOP = test_panel.PANEL_TOP
FRAME_POINTS = {
    "downTuneOn": (20, PANEL_TOP + 379),
    "gateOn": (210, PANEL_TOP + 379),
    "compressorOn": (485, PANEL_TOP + 379),
    "distortionOn": (20, PANEL_TOP + 699),
    "eqOn": (330, PANEL_TOP + 450),
}
# Between AUDIO SETUP and the preset selector, where the bar shows notes about the settings files.
BAR_GAP = (510, 25)
SWITCHES = ("downTuneOn", "tunerOn", "gateOn", "compressorOn", "distortionOn", "eqOn")
DEFAULTS = {"downTuneOn": 0.0, "tunerOn": 0.0, "gateOn": 1.0, "compressorOn": 1.0, "distortionOn": 1.0, "eqOn": 1.0}

# DRIVE's knob, and a point on the outline the panel draws around it while it waits for a controller.
DRIVE_KNOB = (35 + 41, PANEL_TOP + 455 + 40)
DRIVE_OUTLINE = (35 - 2, PANEL_TOP + 455 + 50)
ACCENT = 0xe5a536

# Longer than the program's tap time (0.5 s) and shorter than it, for latching and momentary presses.
SLOW_S = 0.8
# Slower than the 300 ms within which a second preset change on a channel is ignored.
PRESET_PACE_S = 0.35
QUICK_S = 0.1


class MidiSender:
    """The test's foot controller: a JACK client whose MIDI output is connected to the program's port."""

    def __init__(self, environment):
        self.process = subprocess.Popen(environment.command([ARGS.midi_sender, MIDI_PORT]), env=environment.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, start_new_session=True)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            raise RuntimeError("the MIDI sender did not connect: %r %s" % (line, self.process.stderr.read()))

    def send(self, events):
        """Sends one cycle's events, each a string of hex bytes ("b0 50 7f")."""
        self.process.stdin.write("send " + " | ".join(events) + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().strip()
        if reply != "sent":
            raise RuntimeError("the MIDI sender said %r" % reply)

    def stop(self):
        # The end of its input lets it close its client: a client that is killed instead leaves the
        # synchronous server waiting for it, and refusing every client after.
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                e2e.stop_process(self.process)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


class FootControl(test_host.HostTestCase):
    click = test_panel.Panel.click
    move_mouse_away = test_panel.Panel.move_mouse_away
    screenshot = test_panel.Panel.screenshot
    label_matches = test_panel.Panel.label_matches
    start_feed = test_panel.Panel.start_feed

    def start_with_midi(self, log_name):
        """Starts the program with its JACK MIDI port chosen, and connects a sender to the port."""
        settings = e2e.read_settings(self.env.settings_file) if os.path.exists(self.env.settings_file) else {}
        settings["jackMidiInput"] = 1
        e2e.write_settings(self.env.settings_file, settings)
        app, window = self.start_app(log_name)
        self.assertTrue(e2e.wait_until(lambda: MIDI_PORT in self.env.jack_ports(), 20, 0.2),
                        "the program has no JACK MIDI port\n" + app.log())
        sender = MidiSender(self.env)
        self.addCleanup(sender.stop)
        self.move_mouse_away()
        return app, window, sender

    def lit_sections(self, window, name):
        """Which sections the screen shows lit, or None for a capture of the wrong size."""
        shot = self.screenshot(window, name)
        if (shot.width, shot.height) != (760, 790):
            return None
        colours = {switch: shot.pixel(*point) for switch, point in FRAME_POINTS.items()}
        unknown = {s: "%06x" % c for s, c in colours.items() if c not in (test_panel.LIT_FRAME, test_panel.UNLIT_FRAME)}
        self.assertEqual(unknown, {}, "frame points that are neither lit nor unlit in " + shot.path)
        return {switch: colour == test_panel.LIT_FRAME for switch, colour in colours.items()}

    def check_screen(self, window, expected, step, settle_s=0.0):
        """Waits for the panel to show the sections lit as expected; settle_s first, where the step is to
        change nothing."""
        time.sleep(settle_s)
        wanted = {s: expected[s] == 1.0 for s in FRAME_POINTS}
        seen = []

        def shows_wanted():
            seen[:] = [self.lit_sections(window, "midi-screen.png")]
            return seen[0] == wanted

        self.assertTrue(e2e.wait_until(shows_wanted, 3.0, 0.1),
                        "after %s the panel shows %s, not %s" % (step, seen[0], wanted))

    def check_state_file(self, expected, timeout_s):
        """Waits for the state file to hold the expected switches (it is written some 2 s after a change)."""
        seen = []

        def holds_expected():
            if not os.path.isfile(self.env.state_file):
                return False
            values = self.saved_values()
            seen[:] = [{k: values[k] for k in expected}]
            return seen[0] == expected

        self.assertTrue(e2e.wait_until(holds_expected, timeout_s, 0.1),
                        "the state file holds %s, not %s" % (seen[0] if seen else None, expected))

    def test_switches_follow_a_table_of_message_sequences(self):
        app, window, sender = self.start_with_midi("midi-switches.log")
        expected = dict(DEFAULTS)
        self.check_screen(window, expected, "the start")

        # Each step: what it shows, the pause before it, the events of one JACK cycle each, and the
        # switches it leaves changed. Cycles given as a list of lists are sent one after another.
        table = [
            ("latching DOWN 1/2 STEP pressed", 0.0, [["b0 50 7f"]], {"downTuneOn": 1.0}),
            ("latching DOWN 1/2 STEP pressed again", SLOW_S, [["b0 50 00"]], {"downTuneOn": 0.0}),
            ("latching DOWN 1/2 STEP pressed a third time", SLOW_S, [["b0 50 7f"]], {"downTuneOn": 1.0}),
            ("momentary COMPRESSOR tapped", SLOW_S, [["b0 53 7f"], ["b0 53 00"]], {"compressorOn": 0.0}),
            ("momentary COMPRESSOR tapped again, 127 and 0 in one cycle", QUICK_S, [["b0 53 7f", "b0 53 00"]],
             {"compressorOn": 1.0}),
            ("momentary COMPRESSOR tapped a third time", QUICK_S, [["b0 53 7f"], ["b0 53 00"]],
             {"compressorOn": 0.0}),
            ("momentary EQ tapped on channel 16", QUICK_S, [["bf 55 7f"], ["bf 55 00"]], {"eqOn": 0.0}),
            ("TUNER and GATE tapped in one event each way, by running status", QUICK_S,
             [["b0 51 7f 52 7f"], ["51 00 52 00"]], {"tunerOn": 1.0, "gateOn": 0.0}),
            ("DISTORTION tapped by the running status of the event before", QUICK_S, [["54 7f"], ["54 00"]],
             {"distortionOn": 0.0}),
            ("notes, CC 79 and CC 87, which are no foot switches", QUICK_S,
             [["90 52 7f", "80 52 00"], ["b0 4f 7f", "b0 57 7f"], ["b0 4f 00", "b0 57 00"]], {}),
        ]
        for step, pause_s, cycles, changes in table:
            time.sleep(pause_s)
            for events in cycles:
                sender.send(events)
                time.sleep(QUICK_S)
            expected.update(changes)
            self.check_screen(window, expected, step, settle_s=0.0 if changes else 0.5)

        self.assertTrue(all(expected[s] != DEFAULTS[s] for s in SWITCHES), expected)
        # Written about two seconds after the last change, while the program runs, and again at quit.
        self.check_state_file(expected, 6.0)
        self.close_and_expect_clean_exit(app, window)
        self.check_state_file(expected, 0.0)

    def write_presets(self):
        """Two user presets, listed first and second in the selector; returns their switches."""
        template = self.first_run_state()
        presets = {
            "A Clean": dict(DEFAULTS, gateOn=0.0, distortionOn=0.0, output=-6.0),
            "B Drive": dict(DEFAULTS, eqOn=0.0, compressorOn=0.0, output=3.0),
        }
        folder = os.path.join(self.env.config_folder, "Presets")
        os.makedirs(folder, exist_ok=True)
        for name, values in presets.items():
            with open(os.path.join(folder, name + ".qbspreset"), "wb") as f:
                f.write(e2e.make_state(values, template))
        return presets

    def test_program_changes_select_presets_in_the_selectors_order(self):
        presets = self.write_presets()
        clean, drive = presets["A Clean"], presets["B Drive"]
        app, window, sender = self.start_with_midi("midi-presets.log")
        self.check_screen(window, DEFAULTS, "the start")

        # At a player's pace: a preset change acts at most once per 300 ms on a channel.
        table = [
            ("program 1", ["c0 01"], drive),
            ("program 0 on channel 9", ["c8 00"], clean),
            ("program 127, beyond the list", ["c0 7f"], None),
            ("program 2, the first factory preset", ["c0 02"], "unchecked"),
            ("then 1 by running status", ["01"], drive),
        ]
        for step, events, shown in table:
            time.sleep(PRESET_PACE_S)
            sender.send(events)
            if shown is None:
                self.check_screen(window, clean, step, settle_s=0.5)
            elif shown != "unchecked":
                self.check_screen(window, shown, step)

        self.check_state_file({"output": 3.0, "eqOn": 0.0, "compressorOn": 0.0, "gateOn": 1.0}, 6.0)

        # Each load is one step back with Ctrl+Z: to the factory preset, then to A Clean.
        self.click(window, BAR_GAP)
        for _ in range(2):
            self.env.run(["xdotool", "key", "--window", str(window), "ctrl+z"])
            time.sleep(0.3)
        self.move_mouse_away()
        self.check_screen(window, clean, "two undos")

        # Two changes at once, as a stray burst sends them: the first acts, the second comes too soon.
        time.sleep(PRESET_PACE_S)
        sender.send(["c0 01", "c0 00"])
        self.check_screen(window, drive, "program 1 and at once program 0")
        self.check_screen(window, drive, "program 0 right after program 1", settle_s=0.5)
        self.close_and_expect_clean_exit(app, window)
        self.check_state_file({"output": 3.0, "eqOn": 0.0, "compressorOn": 0.0}, 0.0)

    def status_shows(self, window, text, name):
        def matches():
            shot = self.screenshot(window, name)
            return self.label_matches(shot, test_panel.STATUS_LABEL, text, test_panel.STATUS_GREY)

        return e2e.wait_until(matches, 5.0, 0.2)

    def test_record_switch_starts_and_ends_takes(self):
        app, window, sender = self.start_with_midi("midi-record.log")
        probe = self.start_feed("midi-record", 12.0)
        folder = os.path.join(self.env.home, "Music", "Quorle Bass Strip")

        # A latching pedal: down starts, the next press (0) ends; then a momentary pedal's two taps.
        presses = [
            ("latching", [["b0 56 7f"]], [["b0 56 00"]]),
            ("momentary", [["b0 56 7f"], ["b0 56 00"]], [["b0 56 7f"], ["b0 56 00"]]),
        ]
        for number, (kind, start, stop) in enumerate(presses, 1):
            for events in start:
                sender.send(events)
                time.sleep(QUICK_S)
            self.assertTrue(self.status_shows(window, "RECORDING", "midi-recording.png"),
                            "the %s record switch did not start a take\n%s" % (kind, app.log()))
            time.sleep(1.5)
            for events in stop:
                sender.send(events)
                time.sleep(QUICK_S)
            self.assertTrue(self.status_shows(window, "SAVED", "midi-saved.png"),
                            "the %s record switch did not end the take\n%s" % (kind, app.log()))
            takes = [f for f in os.listdir(folder) if f.endswith(".ogg")]
            self.assertEqual(len(takes), number, takes)
            # Take names carry the second they started in; the next take starts in another one.
            time.sleep(1.0)

        for take in os.listdir(folder):
            if take.endswith(".ogg"):
                seconds = test_panel.ogg_seconds(os.path.join(folder, take))
                self.assertIsNotNone(seconds, "ogginfo cannot read " + take)
                self.assertGreater(seconds, 1.2)
                self.assertLess(seconds, 3.0)

        probe.wait(30)
        self.close_and_expect_clean_exit(app, window)

    def choose_from_control_menu(self, window, point, downs):
        """Right-clicks a control and picks an item of its menu with the keyboard: downs presses of Down
        select the item (the first press selects the first item that can be chosen)."""
        self.env.run(["xdotool", "mousemove", "--window", str(window), str(point[0]), str(point[1]), "click", "3"])
        time.sleep(0.5)
        self.env.run(["xdotool", "key", "--window", str(window)] + ["Down"] * downs + ["Return"])
        time.sleep(0.3)
        self.move_mouse_away()

    def learnt_map(self):
        return e2e.read_settings(self.env.settings_file).get("midiLearn")

    def check_drive(self, expected_db, step, timeout_s):
        """Waits for the state file to hold DRIVE at expected_db and every other parameter as it was."""
        seen = []

        def holds_expected():
            if not os.path.isfile(self.env.state_file):
                return False
            seen[:] = [self.saved_values()]
            return abs(seen[0]["drive"] - expected_db) < 0.01

        self.assertTrue(e2e.wait_until(holds_expected, timeout_s, 0.1),
                        "after %s the state file holds DRIVE %s, not %s" % (step, seen[0]["drive"] if seen else None,
                                                                            expected_db))
        others = {k: v for k, v in seen[0].items() if k != "drive"}
        self.assertEqual(others, {k: v for k, v in self.defaults.items() if k != "drive"}, step)

    def test_drive_learns_a_controller_follows_it_and_forgets_it(self):
        self.defaults = self.saved_values_of_first_run()
        app, window, sender = self.start_with_midi("midi-learn.log")
        self.assertNotEqual(self.screenshot(window, "midi-learn-before.png").pixel(*DRIVE_OUTLINE), ACCENT)

        # Right-click DRIVE, "Learn MIDI": the knob is outlined until a controller arrives.
        self.choose_from_control_menu(window, DRIVE_KNOB, 1)
        self.assertTrue(e2e.wait_until(
            lambda: self.screenshot(window, "midi-learn-waiting.png").pixel(*DRIVE_OUTLINE) == ACCENT, 3.0, 0.1),
            "DRIVE is not outlined while it waits for a controller\n" + app.log())

        # An expression pedal on CC 7, channel 5: its first message binds it and moves nothing.
        sender.send(["b4 07 40"])
        self.assertTrue(e2e.wait_until(lambda: self.learnt_map() == "7=drive", 3.0, 0.1),
                        "the settings file holds %r\n%s" % (self.learnt_map(), app.log()))
        self.assertTrue(e2e.wait_until(
            lambda: self.screenshot(window, "midi-learn-bound.png").pixel(*DRIVE_OUTLINE) != ACCENT, 3.0, 0.1))

        # A sweep heel to toe, a cycle per step, leaves DRIVE at its top; half way back, at 64 / 127 of it.
        for value in list(range(0, 128, 8)) + [127]:
            sender.send(["b4 07 %02x" % value])
            time.sleep(0.02)
        self.check_drive(24.0, "the sweep to the toe", 6.0)
        sender.send(["b4 07 60", "b4 07 50", "b4 07 40"])
        self.check_drive(12.1, "the sweep back to the middle", 6.0)
        self.close_and_expect_clean_exit(app, window)
        self.assertEqual(self.learnt_map(), "7=drive")

        # After a restart the pedal still drives DRIVE, on any channel, and GATE's CC 82 is GATE's.
        app, window, sender = self.start_with_midi("midi-learn-again.log")
        sender.send(["b0 07 00"])
        self.check_drive(0.0, "the heel after the restart", 6.0)

        # "Forget MIDI" (below "Learn MIDI"): the pedal moves nothing any more.
        self.choose_from_control_menu(window, DRIVE_KNOB, 2)
        self.assertTrue(e2e.wait_until(lambda: self.learnt_map() is None, 3.0, 0.1),
                        "the settings file still holds %r\n%s" % (self.learnt_map(), app.log()))
        sender.send(["b0 07 7f"])
        time.sleep(0.5)
        self.close_and_expect_clean_exit(app, window)
        self.check_drive(0.0, "the toe after forgetting", 0.0)

    def saved_values_of_first_run(self):
        """Every parameter's default, from the state file of a first run (which is removed again)."""
        return e2e.parse_state(self.first_run_state())

    def test_jack_midi_input_is_chosen_in_audio_setup_and_kept(self):
        app, window = self.start_app("midi-choice.log")
        self.assertNotIn(MIDI_PORT, self.env.jack_ports())

        def toggle_in_dialog():
            dialogs = test_host.WindowAndFiles.open_audio_setup(self, app, window)
            width, height = self.env.window_size(dialogs[0])
            self.env.run(["import", "-window", str(dialogs[0]), os.path.join(ARGS.output_dir, "midi-audio-setup.png")])
            # The JACK MIDI switch is the last row of the dialog, its tick box at the left of the
            # selector's right-hand column.
            self.env.run(["xdotool", "mousemove", "--window", str(dialogs[0]), str(int(width * 0.35) + 12),
                          str(height - 24), "click", "1"])
            return dialogs

        dialogs = toggle_in_dialog()
        self.assertTrue(e2e.wait_until(lambda: MIDI_PORT in self.env.jack_ports(), 10, 0.2),
                        "ticking the JACK MIDI input opened no port\n" + app.log())
        self.assertEqual(e2e.read_settings(self.env.settings_file).get("jackMidiInput"), "1")
        self.env.run(["xdotool", "windowactivate", "--sync", str(dialogs[0]), "key", "Escape"])
        self.assertTrue(e2e.wait_until(lambda: not self.env.find_windows("Audio Setup"), 10))
        self.close_and_expect_clean_exit(app, window)

        # Kept: the next start opens the port at once, and foot control works through it.
        app, window, sender = self.start_with_midi("midi-choice-again.log")
        sender.send(["b0 52 7f", "b0 52 00"])
        self.check_screen(window, dict(DEFAULTS, gateOn=0.0), "a GATE tap after the restart")
        sender.stop()

        toggle_in_dialog()
        self.assertTrue(e2e.wait_until(lambda: MIDI_PORT not in self.env.jack_ports(), 10, 0.2),
                        "unticking the JACK MIDI input left its port\n" + app.log())
        self.assertEqual(e2e.read_settings(self.env.settings_file).get("jackMidiInput"), "0")
        self.close_and_expect_clean_exit(app, window)

    def test_jack_midi_port_comes_back_with_a_new_server(self):
        app, window, sender = self.start_with_midi("midi-server-restart.log")
        sender.stop()
        self.env.restart_jack()

        # The audio device is gone with the old server; the MIDI port is opened again on the new one.
        self.assertTrue(e2e.wait_until(lambda: MIDI_PORT in self.env.jack_ports(), 15, 0.25),
                        "the JACK MIDI port did not come back\n" + app.log())
        sender = MidiSender(self.env)
        self.addCleanup(sender.stop)
        sender.send(["b0 55 7f", "b0 55 00"])
        self.check_screen(window, dict(DEFAULTS, eqOn=0.0), "an EQ tap on the new server")
        sender.stop()
        self.close_and_expect_clean_exit(app, window)
        self.check_state_file({"eqOn": 0.0}, 0.0)


def main():
    e2e.run_cases(sys.modules[__name__], ["--app", "--probe", "--midi-sender", "--label-reference", "--output-dir"],
                  ["--interface", "--render"], [test_host, test_panel])


if __name__ == "__main__":
    main()

"""Installs the build into a fresh prefix and checks what a desktop needs to list the program:
the program itself, a valid desktop entry, and its icon as a 48 x 48 PNG and a scalable SVG.

    python3 check_install.py BUILD_DIR
"""

import configparser
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD_DIR = None
APP_ID = "org.quorle.BassStrip"


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="quorle-install-")
        cls.prefix = cls.folder.name
        # HOME too, in case an install rule reads it. Only the app's component, whose manifest file
        # in the build folder no other install test writes at the same time.
        env = dict(os.environ, HOME=os.path.join(cls.prefix, "home"))
        result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix, "--component", "app"],
                                capture_output=True, text=True, env=env)
        if result.returncode != 0:
            raise RuntimeError(result.stdout + result.stderr)
        cls.desktop_file = os.path.join(cls.prefix, "share", "applications", APP_ID + ".desktop")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def entry(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(self.desktop_file)
        return parser["Desktop Entry"]

    def test_program_and_render_tool_are_installed_and_run(self):
        for name, expected in (("quorle-bass-strip", "Quorle Bass Strip 1.0.0"), ("quorle-render", None)):
            with self.subTest(program=name):
                program = os.path.join(self.prefix, "bin", name)
                self.assertTrue(os.access(program, os.X_OK))
                result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                if expected is not None:
                    version = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=60)
                    self.assertEqual(version.stdout.strip(), expected)

    def test_desktop_entry_passes_validation(self):
        result = subprocess.run(["desktop-file-validate", self.desktop_file], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "validation hints: " + result.stdout)

    def test_desktop_entry_names_the_program_and_its_icon(self):
        entry = self.entry()
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Quorle Bass Strip")
        self.assertEqual(entry["Exec"], "quorle-bass-strip")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Categories"], "AudioVideo;Audio;")
        # The window's class (WM_CLASS), so that docks match the running window to the entry.
        self.assertEqual(entry["StartupWMClass"], "Quorle Bass Strip")

    def test_icons_are_in_the_hicolor_theme(self):
        icons = os.path.join(self.prefix, "share", "icons", "hicolor")
        with open(os.path.join(icons, "48x48", "apps", APP_ID + ".png"), "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(header[12:16], b"IHDR")
        self.assertEqual(struct.unpack(">II", header[16:24]), (48, 48))

        root = ElementTree.parse(os.path.join(icons, "scalable", "apps", APP_ID + ".svg")).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")


if __name__ == "__main__":
    BUILD_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)

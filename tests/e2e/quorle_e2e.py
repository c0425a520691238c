"""A private desktop and audio server for running the real program: Xvfb with openbox on a free
display, a JACK dummy server, and HOME, TMPDIR and XDG_RUNTIME_DIR in a fresh folder.
Everything started here is stopped by stop(), whatever happened in between.

JACK names every client's socket after the client alone (/dev/shm/jack_NAME_UID_0), whatever
server it belongs to, so two servers' clients of the same name (the program's "Quorle Bass Strip",
jack_lsp, jack_wait) take each other's sockets, and a server then refuses its clients. Each
environment therefore runs its programs in a mount namespace of its own with a private /dev/shm;
where namespaces are not allowed, environments take turns."""

import argparse
import array
import fcntl
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

APP_TITLE = "Quorle Bass Strip"
JACK_CLIENT = "Quorle Bass Strip"
SAMPLE_RATE = 48000
PERIOD_FRAMES = 256


def wait_until(predicate, timeout_s, interval_s=0.02):
    """Polls predicate until it returns something true or the time is up; returns its last value."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval_s)


def run_cases(module, required, optional=(), sharing=()):
    """Reads a suite's command line (the options in required and optional, the rest for unittest),
    hands the options to the suite's module as ARGS and to each module in sharing whose cases or
    helpers it reuses, and runs the suite's cases."""
    parser = argparse.ArgumentParser()
    for option in required:
        parser.add_argument(option, required=True)
    for option in optional:
        parser.add_argument(option)
    args, rest = parser.parse_known_args()
    for target in (module, *sharing):
        target.ARGS = args
    print("test output: " + os.path.abspath(args.output_dir), file=sys.stderr)
    unittest.main(module=module, argv=[sys.argv[0]] + rest, verbosity=2)


class Environment:
    def __init__(self):
        self.processes = []
        self.root = None
        self.env = None
        self.display = None
        self.serial_lock = None
        self.namespace_prefix = []
        self.jack_process = None
        self.jack_restarts = 0

    # ------------------------------------------------------------------ lifetime
    def start(self):
        try:
            self.root = tempfile.mkdtemp(prefix="quorle-e2e-")
            self.home = os.path.join(self.root, "home")
            self.tmp = os.path.join(self.root, "tmp")
            self.runtime = os.path.join(self.root, "runtime")
            os.makedirs(self.home)
            os.makedirs(self.tmp)
            os.makedirs(self.runtime, mode=0o700)

            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env["HOME"] = self.home
            env["TMPDIR"] = self.tmp
            # The program's per-user lock lives here, so environments never see each other's.
            env["XDG_RUNTIME_DIR"] = self.runtime
            # An ALSA configuration without devices, so that the JACK server below is the
            # only audio device the program can find.
            alsa_conf = os.path.join(self.root, "alsa.conf")
            with open(alsa_conf, "w") as f:
                f.write("# no devices\n")
            env["ALSA_CONFIG_PATH"] = alsa_conf
            self.jack_server = "quorle-e2e"
            env["JACK_DEFAULT_SERVER"] = self.jack_server
            env["JACK_NO_AUDIO_RESERVATION"] = "1"
            env.pop("DISPLAY", None)
            self.env = env

            self._isolate_shared_memory()
            self._start_x()
            self._start_jack()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []
        self.jack_process = None
        if self.serial_lock is not None:
            self.serial_lock.close()
            self.serial_lock = None
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, args, log_name, extra_env=None, **kwargs):
        """Starts a process in its own session with its output in a log file of the root folder."""
        log_path = os.path.join(self.root, log_name)
        env = dict(self.env, **(extra_env or {}))
        with open(log_path, "ab") as log:
            process = subprocess.Popen(self.command(args), env=env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process, log_path

    def _isolate_shared_memory(self):
        """Starts a process that holds a mount namespace with a private /dev/shm; every program of
        this environment then runs in it (see the module's note)."""
        script = 'mount -t tmpfs -o mode=1777 quorle-e2e-shm /dev/shm && echo ready && exec sleep 100000'
        holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        ready = holder.stdout.readline().strip() == b"ready"
        if ready and not os.environ.get("QUORLE_E2E_NO_UNSHARE"):
            self.processes.append(holder)
            self.namespace_prefix = ["nsenter", "-t", str(holder.pid), "-m"]
            return
        stop_process(holder)
        self.serial_lock = open("/var/tmp/quorle-e2e-serial.lock", "a")
        fcntl.flock(self.serial_lock, fcntl.LOCK_EX)

    def command(self, args):
        """args as a command line that runs inside this environment."""
        if not self.namespace_prefix:
            return list(args)
        # nsenter would start in the holder's working folder; programs start in the caller's.
        return self.namespace_prefix + ["--wd=" + os.getcwd(), "--"] + list(args)

    def program(self, path):
        """The command line that starts the program as a user would, inside this environment."""
        return self.command([path])

    # Displays from here on: JUCE connects to :0 when DISPLAY is unset, so a test server on :0
    # would be found by unrelated programs (unit tests among them) and vanish under them.
    FIRST_DISPLAY = 100
    # The private display's size; a suite whose windows are larger sets a larger one before start().
    screen_size = "1280x1024"

    def _start_x(self):
        rng = random.Random()
        for attempt in range(100):
            number = rng.randrange(self.FIRST_DISPLAY, 1000)
            read_fd, write_fd = os.pipe()
            process, _ = self._spawn(["Xvfb", ":%d" % number, "-displayfd", str(write_fd), "-screen", "0",
                                      self.screen_size + "x24", "-nolisten", "tcp", "-noreset"], "xvfb.log",
                                     pass_fds=(write_fd,))
            os.close(write_fd)
            reply = b""
            # The number arrives once the server is ready; a display in use ends the server instead.
            while not reply.endswith(b"\n"):
                chunk = os.read(read_fd, 16)
                if not chunk:
                    break
                reply += chunk
            os.close(read_fd)
            if reply.strip():
                break
            stop_process(process)
            self.processes.remove(process)
        else:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + reply.decode().strip()
        self.env["DISPLAY"] = self.display

        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        ok = wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True)
                        .returncode == 0, 20, 0.05)
        if not ok:
            raise RuntimeError("openbox did not start on " + self.display)

    def _start_jack(self):
        # Synchronous mode: each cycle waits for every client, so that a slow moment of a loaded
        # machine delays the graph instead of dropping a block.
        self.jack_process, _ = self._spawn(
            ["jackd", "--no-realtime", "--sync", "--timeout", "5000", "-n", self.jack_server,
             "-d", "dummy", "-r", str(SAMPLE_RATE), "-p", str(PERIOD_FRAMES),
             "-C", str(self.capture_ports), "-P", "2"], "jackd.log")

        def is_running():
            try:
                result = self.run(["jack_wait", "-s", self.jack_server, "-c"], timeout=10)
            except subprocess.TimeoutExpired:
                return False
            return result.stdout.strip() == "running"

        if not wait_until(is_running, 20, 0.1):
            with open(os.path.join(self.root, "jackd.log"), errors="replace") as log:
                raise RuntimeError("jackd did not start on %s:\n%s" % (self.jack_server, log.read()))

    # The dummy server's capture ports; 0 when a client of the test stands in for the interface.
    capture_ports = 2

    def stop_jack(self):
        if self.jack_process is not None:
            stop_process(self.jack_process)
            if self.jack_process in self.processes:
                self.processes.remove(self.jack_process)
            self.jack_process = None

    def restart_jack(self):
        """Stops the JACK server and starts a new one of the same name. A server that has refused
        a client keeps refusing; a new one starts clean."""
        self.stop_jack()
        with open(os.path.join(self.root, "jackd.log"), "a") as log:
            log.write("\n--- restarted by the test harness ---\n")
        self.jack_restarts += 1
        self._start_jack()

    # ------------------------------------------------------------------ helpers
    # What the JACK server logs when it has refused a client, or when a client died without
    # closing and the synchronous graph waits for it in vain; a server in either state refuses
    # every client after, so the harness starts a new one.
    JACK_FAILURES = ("Cannot create new client", "cannot be removed from the graph", "LockedTimedWait error")

    def jack_refusals(self):
        """How many signs of a server that refuses clients its log holds."""
        with open(os.path.join(self.root, "jackd.log"), errors="replace") as f:
            text = f.read()
        return sum(text.count(sign) for sign in self.JACK_FAILURES)

    def server_logs(self):
        """The tails of the X and JACK servers' logs, for failure messages."""
        text = ""
        for name in ("jackd.log", "xvfb.log", "openbox.log"):
            try:
                with open(os.path.join(self.root, name), errors="replace") as f:
                    text += "\n--- %s ---\n%s" % (name, f.read()[-3000:])
            except OSError:
                pass
        return text

    def run(self, args, **kwargs):
        # Every helper program gets a time limit, so a wedged X or JACK client fails one step, not the run.
        kwargs.setdefault("timeout", 60)
        return subprocess.run(self.command(args), env=self.env, capture_output=True, text=True, **kwargs)

    def launch(self, program, log_name, args=(), extra_env=None, prefix=()):
        """Starts the program; prefix goes before it on the command line (setpriv, for example)."""
        return App(self, *self._spawn(list(prefix) + [program] + list(args), log_name, extra_env))

    def find_windows(self, title, pid=None):
        pid_filter = ["--pid", str(pid)] if pid is not None else []
        result = self.run(["xdotool", "search", "--all", "--onlyvisible"] + pid_filter + ["--name", "^%s$" % title])
        return [int(line) for line in result.stdout.split()]

    def window_size(self, window_id):
        result = self.run(["xwininfo", "-id", str(window_id)])
        fields = dict(line.strip().split(":", 1) for line in result.stdout.splitlines() if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def jack_ports(self):
        try:
            return self.run(["jack_lsp"], timeout=10).stdout.splitlines()
        except subprocess.TimeoutExpired:
            return []

    def jack_connections(self, port):
        """The ports connected to port, as jack_lsp -c lists them."""
        try:
            lines = self.run(["jack_lsp", "-c", port], timeout=10).stdout.splitlines()
        except subprocess.TimeoutExpired:
            return []
        return [line.strip() for line in lines[1:] if line.startswith((" ", "\t"))]

    # ------------------------------------------------------------------ the program's files
    @property
    def config_folder(self):
        return os.path.join(self.home, ".config", "Quorle Audio")

    @property
    def settings_file(self):
        return os.path.join(self.config_folder, "Quorle Bass Strip.settings")

    @property
    def legacy_settings_file(self):
        return os.path.join(self.home, "Quorle Audio", "Quorle Bass Strip.settings")

    @property
    def state_file(self):
        return os.path.join(self.config_folder, "QuorleBassStrip.state")


class App:
    """One run of the program."""

    def __init__(self, environment, process, log_path):
        self.environment = environment
        self.process = process
        self.log_path = log_path

    def wait_for_window(self, timeout_s=30):
        windows = wait_until(lambda: self.environment.find_windows(APP_TITLE, self.process.pid), timeout_s)
        return windows[0] if windows else None

    def wait_for_jack_ports(self, timeout_s=30, inputs=2):
        wanted = ["%s:in_%d" % (JACK_CLIENT, i + 1) for i in range(inputs)]
        wanted += ["%s:out_%d" % (JACK_CLIENT, i + 1) for i in range(2)]
        return wait_until(lambda: all(p in self.environment.jack_ports() for p in wanted), timeout_s, 0.25)

    def wait(self, timeout_s=20):
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None

    def backtrace(self):
        """Every thread's stack, when gdb is there to take it."""
        if shutil.which("gdb") is None:
            return ""
        result = subprocess.run(self.environment.command(["gdb", "-p", str(self.process.pid), "-batch", "-ex",
                                                          "thread apply all bt"]),
                                capture_output=True, text=True, timeout=120)
        return "\nthreads of the hanging program:\n" + result.stdout[-20000:]

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


def stop_process(process, timeout_s=15):
    if process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=timeout_s)
            return
        except subprocess.TimeoutExpired:
            pass


# ---------------------------------------------------------------------- state blob and settings
STATE_MAGIC = 0x21324356


def parse_state(data):
    """The processor's state file: JUCE's binary XML wrapper (magic, size, text). Returns the
    parameter values by ID, or None when the bytes are not such a blob."""
    if len(data) < 9:
        return None
    magic, size = struct.unpack("<II", data[:8])
    if magic != STATE_MAGIC or size > len(data) - 8:
        return None
    text = data[8:8 + size].split(b"\0", 1)[0]
    root = ElementTree.fromstring(text)
    return {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}


def make_state(values, template):
    """A state blob like template with some parameter values replaced."""
    magic, size = struct.unpack("<II", template[:8])
    text = template[8:8 + size].split(b"\0", 1)[0]
    root = ElementTree.fromstring(text)
    for p in root.iter("PARAM"):
        if p.get("id") in values:
            p.set("value", repr(values[p.get("id")]))
    text = ElementTree.tostring(root, encoding="utf-8")
    return struct.pack("<II", STATE_MAGIC, len(text)) + text + b"\0"


def read_settings(path):
    root = ElementTree.parse(path).getroot()
    return {v.get("name"): v.get("val") for v in root.iter("VALUE")}


def write_settings(path, values):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    root = ElementTree.Element("PROPERTIES")
    for name, value in values.items():
        ElementTree.SubElement(root, "VALUE", name=name, val=str(value))
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


# ---------------------------------------------------------------------- float WAV files
def write_float_wav(path, channels, sample_rate=SAMPLE_RATE):
    """Writes equal-length float channels as a 32-bit IEEE float WAV file."""
    frames = len(channels[0])
    interleaved = array.array("f", [0.0]) * (frames * len(channels))
    for c, samples in enumerate(channels):
        interleaved[c::len(channels)] = array.array("f", samples)
    data = interleaved.tobytes()
    block_align = 4 * len(channels)
    fmt = struct.pack("<HHIIHH", 3, len(channels), sample_rate, sample_rate * block_align, block_align, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_float_wav(path):
    """Reads a 32-bit IEEE float WAV file; returns (sample rate, list of channels)."""
    with open(path, "rb") as f:
        riff = f.read()
    if riff[:4] != b"RIFF" or riff[8:12] != b"WAVE":
        raise ValueError(path + " is not a WAV file")
    position, fmt, data = 12, None, None
    while position + 8 <= len(riff):
        chunk_id, size = riff[position:position + 4], struct.unpack("<I", riff[position + 4:position + 8])[0]
        body = riff[position + 8:position + 8 + size]
        if chunk_id == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk_id == b"data":
            data = body
        position += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError(path + " has no fmt or data chunk")
    format_tag, num_channels, sample_rate, _, _, bits = fmt
    if bits != 32 or format_tag not in (3, 0xFFFE):
        raise ValueError("%s is not 32-bit float (format %d, %d bits)" % (path, format_tag, bits))
    samples = array.array("f")
    samples.frombytes(data[:len(data) // 4 * 4])
    return sample_rate, [samples[c::num_channels] for c in range(num_channels)]

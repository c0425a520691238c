"""A private desktop and audio server for running the real program: Xvfb with openbox on a free
display, a JACK dummy server under a private name, and HOME and TMPDIR in a fresh folder.
Everything started here is stopped by stop(), whatever happened in between."""

import array
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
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


class Environment:
    def __init__(self):
        self.processes = []
        self.root = None
        self.env = None
        self.display = None
        self.instance_lock = None
        self.jack_name_lock = None

    # ------------------------------------------------------------------ lifetime
    def start(self):
        try:
            self.root = tempfile.mkdtemp(prefix="quorle-e2e-")
            self.home = os.path.join(self.root, "home")
            self.tmp = os.path.join(self.root, "tmp")
            os.makedirs(self.home)
            os.makedirs(self.tmp)

            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env["HOME"] = self.home
            env["TMPDIR"] = self.tmp
            # An ALSA configuration without devices, so that the JACK server below is the
            # only audio device the program can find.
            alsa_conf = os.path.join(self.root, "alsa.conf")
            with open(alsa_conf, "w") as f:
                f.write("# no devices\n")
            env["ALSA_CONFIG_PATH"] = alsa_conf
            self.jack_server = self._claim_jack_name()
            env["JACK_DEFAULT_SERVER"] = self.jack_server
            env["JACK_NO_AUDIO_RESERVATION"] = "1"
            env.pop("DISPLAY", None)
            self.env = env

            self._isolate_instance_lock()
            self._start_x()
            self._start_jack()
        except BaseException:
            self.stop()
            raise

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []
        for lock in (self.instance_lock, self.jack_name_lock):
            if lock is not None:
                lock.close()
        self.instance_lock = self.jack_name_lock = None
        self.jack_name_lock = None
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, args, log_name, **kwargs):
        """Starts a process in its own session with its output in a log file of the root folder."""
        log_path = os.path.join(self.root, log_name)
        with open(log_path, "wb") as log:
            process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process, log_path

    JACK_NAME_SLOTS = 4

    def _claim_jack_name(self, timeout_s=600):
        """JACK keeps a machine-wide table of at most eight servers, and a server that dies without
        cleaning up keeps its entry until a server of the same name starts again. So the names
        come from a few fixed slots, each held through a lock file while in use."""
        deadline = time.monotonic() + timeout_s
        while True:
            for slot in range(self.JACK_NAME_SLOTS):
                lock = open("/var/tmp/quorle-e2e-jack-%d.lock" % slot, "a")
                try:
                    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                except BlockingIOError:
                    lock.close()
                    continue
                self.jack_name_lock = lock
                return "quorle-e2e-%d" % slot
            if time.monotonic() >= deadline:
                raise RuntimeError("no free JACK server name")
            time.sleep(0.2)

    def _isolate_instance_lock(self):
        """JUCE's single-instance lock is a file in /var/tmp, shared by everything on the machine.
        Where a private mount namespace is allowed the program gets its own /var/tmp; otherwise
        runs of the program from different test environments take turns."""
        self.var_tmp = os.path.join(self.root, "var-tmp")
        os.makedirs(self.var_tmp)
        probe = subprocess.run(["unshare", "-m", "sh", "-c", 'mount --bind "$1" /var/tmp', "sh", self.var_tmp],
                               capture_output=True)
        if probe.returncode == 0 and not os.environ.get("QUORLE_E2E_NO_UNSHARE"):
            self.program_prefix = ["unshare", "-m", "sh", "-c", 'mount --bind "$1" /var/tmp && shift && exec "$@"',
                                   "sh", self.var_tmp]
        else:
            self.program_prefix = []
            self.instance_lock = open("/var/tmp/quorle-e2e-instance.lock", "a")
            fcntl.flock(self.instance_lock, fcntl.LOCK_EX)

    def program(self, path):
        """The command line that starts the program as a user would, behind its private /var/tmp."""
        return self.program_prefix + [path]

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        ok = wait_until(lambda: subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True)
                        .returncode == 0, 20, 0.05)
        if not ok:
            raise RuntimeError("openbox did not start on " + self.display)

    def _start_jack(self):
        # Synchronous mode: each cycle waits for every client, so that a slow moment of a loaded
        # machine delays the graph instead of dropping a block.
        self._spawn(["jackd", "--no-realtime", "--sync", "--timeout", "5000", "-n", self.jack_server,
                     "-d", "dummy", "-r", str(SAMPLE_RATE), "-p", str(PERIOD_FRAMES),
                     "-C", "2", "-P", "2"], "jackd.log")
        def is_running():
            result = subprocess.run(["jack_wait", "-s", self.jack_server, "-c"], env=self.env,
                                    capture_output=True, text=True)
            return result.stdout.strip() == "running"

        if not wait_until(is_running, 20, 0.1):
            with open(os.path.join(self.root, "jackd.log"), errors="replace") as log:
                raise RuntimeError("jackd did not start on %s:\n%s" % (self.jack_server, log.read()))

    # ------------------------------------------------------------------ helpers
    def jack_refusals(self):
        """How often the JACK server has reported that it could not add a client. JACK 1.9.21
        now and then fails to notify a client that has just left, and then refuses the next one."""
        with open(os.path.join(self.root, "jackd.log"), errors="replace") as f:
            return f.read().count("Cannot create new client")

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
        return subprocess.run(args, env=self.env, capture_output=True, text=True, **kwargs)

    def launch(self, program, log_name):
        return App(self, *self._spawn(self.program(program), log_name))

    def find_windows(self, title):
        result = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title])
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

    # ------------------------------------------------------------------ the program's files
    @property
    def settings_file(self):
        return os.path.join(self.home, "Quorle Audio", "Quorle Bass Strip.settings")

    @property
    def state_file(self):
        return os.path.join(self.home, ".config", "Quorle Audio", "QuorleBassStrip.state")


class App:
    """One run of the program."""

    def __init__(self, environment, process, log_path):
        self.environment = environment
        self.process = process
        self.log_path = log_path

    def wait_for_window(self, timeout_s=30):
        windows = wait_until(lambda: self.environment.find_windows(APP_TITLE), timeout_s)
        return windows[0] if windows else None

    def wait_for_jack_ports(self, timeout_s=30):
        wanted = ["%s:%s" % (JACK_CLIENT, p) for p in ("in_1", "in_2", "out_1", "out_2")]
        return wait_until(lambda: all(p in self.environment.jack_ports() for p in wanted), timeout_s, 0.1)

    def wait(self, timeout_s=20):
        try:
            return self.process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            return None

    def backtrace(self):
        """Every thread's stack, when gdb is there to take it."""
        if shutil.which("gdb") is None:
            return ""
        result = subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-ex", "thread apply all bt"],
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

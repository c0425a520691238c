"""Whole-process figures of the real program on the private X display and JACK dummy server of the
end-to-end tests: start-up time (launch to the window shown at its full size), CPU use and
resident memory at idle, and wake-ups per second of the whole program and of each of its threads
(by name). Prints the median and the spread over several runs.

    python3 bench/app/measure_host.py build/bin/quorle-bass-strip [--runs 7] [--idle-seconds 10]

With --interface (the end-to-end tests' JACK interface, build/tests/e2e/quorle-e2e-jack-interface) a
client of the script stands in for the sound card and plays a bass note (--signal-hz, 55 Hz) into the
program's input while it is measured; --tuner and --downtune switch those on through the state file
before the runs, so "CPU %" is then the cost of the program with a signal playing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import quorle_e2e as e2e  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def thread_wake_ups(pid):
    """Context switches so far per thread name (threads of one name summed): each is one wake-up."""
    counts = {}
    task_dir = "/proc/%d/task" % pid
    for tid in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, tid, "comm")) as f:
                # The other threads are named after the program unless they name themselves.
                name = "message thread" if int(tid) == pid else f.read().strip()
            with open(os.path.join(task_dir, tid, "status")) as f:
                # voluntary_ctxt_switches and nonvoluntary_ctxt_switches
                switches = sum(int(line.split()[1]) for line in f if "ctxt_switches:" in line)
        except (FileNotFoundError, ProcessLookupError):
            continue
        counts[name] = counts.get(name, 0) + switches
    return counts


def start_interface(env, path, signal_hz):
    """The stand-in sound card: its first capture port carries the note, the others unrelated tones."""
    process = subprocess.Popen(env.command([path, str(signal_hz), "1000", "1500", "2500"]), env=env.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
    env.processes.append(process)
    if process.stdout.readline().strip() != "ready":
        raise RuntimeError("the interface did not start" + env.server_logs())
    return process


def write_switches(env, program, switches):
    """Starts the program once to get its default state, then writes that state with switches set."""
    one_run(env, program, 0.0)
    with open(env.state_file, "rb") as f:
        defaults = f.read()
    with open(env.state_file, "wb") as f:
        f.write(e2e.make_state(switches, defaults))


def one_run(env, program, idle_seconds):
    command = env.program(program)
    started = time.monotonic()
    process = subprocess.Popen(command, env=env.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    env.processes.append(process)
    first_mapped = shown = None
    window = None
    while shown is None and time.monotonic() - started < 30:
        windows = env.find_windows(e2e.APP_TITLE)
        now = time.monotonic()
        if windows:
            window = windows[0]
            first_mapped = first_mapped or now
            if env.window_size(window) == (760, 790):
                shown = time.monotonic()
    if shown is None:
        raise RuntimeError("the window did not show")

    time.sleep(2.0)
    wakes_before = thread_wake_ups(process.pid)
    cpu_before, wall_before = cpu_seconds(process.pid), time.monotonic()
    time.sleep(idle_seconds)
    cpu_after, wall_after = cpu_seconds(process.pid), time.monotonic()
    wakes_after = thread_wake_ups(process.pid)
    memory = {key: status_kib(process.pid, key) / 1024.0 for key in ("VmRSS", "RssAnon", "RssFile", "RssShmem")}
    threads = status_kib(process.pid, "Threads")

    env.run(["wmctrl", "-i", "-c", hex(window)])
    process.wait(timeout=30)
    env.processes.remove(process)
    return {
        "first map ms": (first_mapped - started) * 1000.0,
        "window shown ms": (shown - started) * 1000.0,
        "CPU %": 100.0 * (cpu_after - cpu_before) / (wall_after - wall_before),
        # RssShmem is mostly the JACK server's shared segment, mapped into every client.
        "RSS MiB": memory["VmRSS"],
        "anon MiB": memory["RssAnon"],
        "file MiB": memory["RssFile"],
        "shmem MiB": memory["RssShmem"],
        "threads": threads,
        "wake-ups/s": (sum(wakes_after.values()) - sum(wakes_before.values())) / (wall_after - wall_before),
        # Per thread, by name: where the wake-ups come from.
        **{"wake-ups/s " + name: (wakes_after[name] - wakes_before.get(name, 0)) / (wall_after - wall_before)
           for name in sorted(wakes_after)},
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--interface", help="the JACK interface stand-in that plays a note into the input")
    parser.add_argument("--signal-hz", type=float, default=55.0)
    parser.add_argument("--tuner", action="store_true", help="the tuner on")
    parser.add_argument("--downtune", action="store_true", help="the downtune on")
    args = parser.parse_args()

    results = []
    env = e2e.Environment()
    if args.interface:
        # No capture ports of the server's own: the stand-in's are the only ones, so the program hears it.
        env.capture_ports = 0
    with env:
        if args.interface:
            start_interface(env, os.path.abspath(args.interface), args.signal_hz)
        switches = {key: 1.0 for key, on in (("tunerOn", args.tuner), ("downTuneOn", args.downtune)) if on}
        if switches:
            write_switches(env, os.path.abspath(args.program), switches)
        for run in range(args.runs):
            # Without switches to set, the first run starts with an empty HOME, as on a first start.
            results.append(one_run(env, os.path.abspath(args.program), args.idle_seconds))
            print("run %d: %s" % (run + 1, ", ".join("%s %.1f" % kv for kv in results[-1].items())), flush=True)

    print("\nmedian over %d runs (min .. max):" % len(results))
    for key in results[0]:
        values = [r.get(key, 0.0) for r in results]
        print("  %-32s %8.1f   (%.1f .. %.1f)" % (key, statistics.median(values), min(values), max(values)))


if __name__ == "__main__":
    main()

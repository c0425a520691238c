"""CPU use of the real program with its panel open and idle, as a whole-process figure, on a private
X display (Xvfb + openbox) and JACK dummy server.

    python3 measure_idle_cpu.py PROGRAM [--runs N] [--seconds S]

Prints each run's share of one core and the median.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import quorle_e2e as e2e  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system time of the process and all its threads."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure(environment, program, seconds):
    app = environment.launch(program, "idle.log")
    try:
        window = app.wait_for_window()
        if window is None:
            raise RuntimeError("no window\n" + app.log())
        e2e.wait_until(lambda: environment.window_size(window) == (760, 790), 10)
        app.wait_for_jack_ports()
        # Start-up work (fonts, device, first paints) is over after a few seconds.
        time.sleep(3.0)
        environment.run(["xdotool", "mousemove", "1279", "1023"])
        start_cpu, start_wall = cpu_seconds(app.process.pid), time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(app.process.pid) - start_cpu
        return 100.0 * used / (time.monotonic() - start_wall)
    finally:
        e2e.stop_process(app.process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()

    with e2e.Environment() as environment:
        figures = []
        for run in range(args.runs):
            figures.append(measure(environment, os.path.abspath(args.program), args.seconds))
            print("run %d: %.2f %% of one core" % (run + 1, figures[-1]))
        print("median: %.2f %% of one core over %d runs of %.0f s" % (statistics.median(figures), args.runs,
                                                                      args.seconds))


if __name__ == "__main__":
    main()

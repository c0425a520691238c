"""Runs one command on a private X display and JACK dummy server, with HOME and TMPDIR in a
fresh folder, and returns its exit status.

    python3 run_on_display.py PROGRAM [ARGS...]
"""

import subprocess
import sys

import quorle_e2e as e2e


def main():
    with e2e.Environment() as environment:
        return subprocess.run(environment.command(sys.argv[1:]), env=environment.env).returncode


if __name__ == "__main__":
    sys.exit(main())

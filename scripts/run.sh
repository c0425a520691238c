#!/usr/bin/env bash
# Sets up the machine, builds, and starts Quorle Bass Strip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
exec build/bin/quorle-bass-strip

#!/usr/bin/env bash
# Installs the Debian packages that building and running need; with --tests also those that the
# test suite and the benchmarks need.
# Idempotent: when everything is present it installs nothing and touches nothing.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config git python3
    # JUCE and the system libraries Debian's JUCE links against
    juce-modules-source
    libvorbis-dev libogg-dev libflac-dev zlib1g-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev fonts-dejavu-core
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev libxcomposite-dev
)

test_packages=(
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev librubberband-dev libsoundtouch-dev
    # the sampled bass line of the live engine's tests: a General MIDI soundfont, its player and a pitch tracker
    fluidsynth fluid-soundfont-gm aubio-tools
    jackd2 xvfb openbox xdotool wmctrl x11-utils imagemagick vorbis-tools flac
    desktop-file-utils lilv-utils time sox util-linux
    # the peers of the whole-process render benchmark (bench/render/compare-render.sh)
    rubberband-cli soundstretch
    # LV2 bundle checks (lv2_validate with sord_validate) and a GTK host for the plug-in panel
    lv2-dev sordi jalv liblilv-dev
)

if [ "${1:-}" = "--tests" ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs every Debian package that Morvane needs to build, test and run. Asks no questions;
# safe to run again. Run it as root, or as a user who may use sudo.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config
    # libraries
    qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-qpa-plugins libjpeg-dev libmosquitto-dev libudev-dev
    # tests and benchmarks (a real MQTT broker for the recorder's tests)
    libgtest-dev libgmock-dev libbenchmark-dev mosquitto mosquitto-clients
    # a real window in tests, and a font for every text
    xvfb xauth dbus dbus-bin x11-utils x11-apps fonts-dejavu-core fonts-liberation2
    # fuzzing (libFuzzer) and packaging
    clang libclang-rt-14-dev dpkg-dev file desktop-file-utils appstream
    # certificates for the recorder's TLS test
    openssl
    # performance figures: driving the window, reading processes
    xdotool procps
)

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=CI "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"

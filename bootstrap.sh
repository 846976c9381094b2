#!/usr/bin/env bash
# Installs the Debian packages that Morvane needs. Asks no questions; safe to run again. Run it
# as root, or as a user who may use sudo.
#
#   ./bootstrap.sh          what building and running the program needs
#   ./bootstrap.sh --test   that, and what the tests, the fuzzing, the packaging and the
#                           performance figures need (CI)
#
# When another apt is at work (a desktop's automatic updates right after boot), it waits for
# it, five minutes at most in all.
set -euo pipefail

run_packages=(
    # build
    cmake g++ make pkg-config
    # libraries (the X11 display plugin, xcb, comes with qt6-base-dev through libqt6gui6)
    qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-qpa-plugins libjpeg-dev libmosquitto-dev libssl-dev
    # the site archive's client library (the archive and the viewer)
    libpq-dev
    # Qt's own dialogs and buttons in the operator's language
    qt6-translations-l10n
    # a font for every text
    fonts-dejavu-core fonts-liberation2
)
test_packages=(
    # tests and benchmarks (a real MQTT broker for the recorder's tests)
    libgtest-dev libgmock-dev libbenchmark-dev mosquitto mosquitto-clients
    # a real window in tests
    xvfb xauth dbus dbus-bin x11-utils x11-apps
    # fuzzing (libFuzzer) and packaging
    clang libclang-rt-14-dev dpkg-dev file desktop-file-utils appstream
    # certificates for the recorder's TLS test
    openssl
    # performance figures: driving the window, reading processes
    xdotool procps
    # the reference beside the viewer's figures
    gnuplot-nox
    # the README's screenshots (scripts/screenshot.sh, scripts/labo-screenshot.sh)
    imagemagick
    # the archive's tests start their own PostgreSQL cluster
    postgresql-15
    # localedef and the locales' sources: the tests compile the C library's fr_CH, fr_CA,
    # en_CA... into the build folder (the data file's texts follow them)
    locales
    # the wall clock stepped under a running program (its library, on the wall clock only)
    faketime
    # one core kept busy while the suite runs three times (docs/development.md, "Under load")
    stress-ng
)
# Not installed here, not needed by CI: scripts/spreadsheet-check.sh opens data files in
# LibreOffice Calc (apt-get install --no-install-recommends libreoffice-calc-nogui).
lock_wait_seconds=300

usage() {
    echo "usage: $0 [--test]" >&2
    exit 2
}

packages=("${run_packages[@]}")
case "${1:-}" in
    "") ;;
    --test) packages+=("${test_packages[@]}") ;;
    *) usage ;;
esac
[ $# -le 1 ] || usage

all_installed() {
    local status
    status=$(dpkg-query -W -f='${db:Status-Status}\n' "${packages[@]}" 2>/dev/null) || return 1
    ! grep -qvx installed <<<"$status"
}

# Nothing to do (a second run): no sudo, no apt.
if all_installed; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=CI "$0" "$@"
fi

apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
           /var/cache/apt/archives/lock)
deadline=$((SECONDS + lock_wait_seconds))

apt_lock_held() {
    lslocks --noheadings --raw --output PATH 2>/dev/null |
        grep -qFx -f <(printf '%s\n' "${apt_locks[@]}")
}

wait_for_other_apt() {
    if apt_lock_held; then
        echo "bootstrap.sh: another apt is running; waiting for it, $((deadline - SECONDS)) s at most..." >&2
    fi
    while apt_lock_held && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 2
    done
}

# apt-get waits for dpkg's locks by itself (DPkg::Lock::Timeout), but gives up at once on the
# package lists' and the download folder's: those are waited for here, and a run that lost the
# race for one of them is tried again while time remains.
apt_get() {
    while :; do
        wait_for_other_apt
        local left=$((deadline - SECONDS))
        if apt-get -o DPkg::Lock::Timeout=$((left > 0 ? left : 0)) "$@"; then
            return 0
        fi
        if ! apt_lock_held || [ "$SECONDS" -ge "$deadline" ]; then
            return 1
        fi
    done
}

export DEBIAN_FRONTEND=noninteractive
apt_get update
apt_get install -y --no-install-recommends "${packages[@]}"

#!/usr/bin/env bash
# Starts the real program in a real X window (Xvfb), takes a screenshot once the window is
# mapped and a clock tick has passed, then asks it to close as a shutdown would and expects a
# clean exit. Usage: real_window_test.sh PROGRAM OUTPUT_DIR
set -euo pipefail
program=$1
out=$2
mkdir -p "$out"

if [ -z "${INSIDE_XVFB:-}" ]; then
    export INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb

# The program speaks French in any locale; these three were seen to go wrong (Qt's Persian
# catalogue turned the window right to left, English dialogs inside a French program).
run_in_locale() {
    local locale=$1 shot="$out/morvane-${1%%.*}.xwd"
    LANG=$locale LC_ALL=$locale "$program" &
    pid=$!
    mapped=""
    # A minute at most: a loaded machine starts a sanitized program slowly.
    for _ in $(seq 600); do
        if xwininfo -root -tree | grep -q '"Morvane 7 voies 10 bits    1.0.8"'; then
            mapped=yes
            break
        fi
        sleep 0.1
    done
    if [ -z "$mapped" ]; then
        echo "the main window was never mapped"
        kill -KILL "$pid" 2>/dev/null || true
        return 1
    fi
    # Lets the clock tick once before the picture and the close; nothing below waits on it.
    sleep 1.5
    xwd -root -silent >"$shot"
    size=$(stat -c %s "$shot")
    if [ "$size" -lt 100000 ]; then
        echo "screenshot too small: $size bytes"
        return 1
    fi
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "the program did not close cleanly: exit status $status"
        return 1
    fi
    echo "$locale: window mapped, screenshot $shot ($size bytes), clean exit"
}

for locale in fr_FR.UTF-8 en_US.UTF-8 fa_IR.UTF-8; do
    run_in_locale "$locale" || exit 1
done

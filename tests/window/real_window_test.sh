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
"$program" &
pid=$!
mapped=""
for _ in $(seq 150); do
    if xwininfo -root -tree | grep -q '"Morvane 7 voies 10 bits    1.0.8"'; then
        mapped=yes
        break
    fi
    sleep 0.1
done
if [ -z "$mapped" ]; then
    echo "the main window was never mapped"
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
fi
sleep 1.5
xwd -root -silent >"$out/morvane.xwd"
size=$(stat -c %s "$out/morvane.xwd")
if [ "$size" -lt 100000 ]; then
    echo "screenshot too small: $size bytes"
    exit 1
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
    echo "the program did not close cleanly: exit status $status"
    exit 1
fi
echo "window mapped, screenshot $out/morvane.xwd ($size bytes), clean exit"

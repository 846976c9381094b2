#!/usr/bin/env bash
# Takes the README's screenshot: Morvane in a real X window, acquiring from the simulated board
# for a while with channel 0 plotted. Dev-time only; needs xvfb, xdotool and imagemagick.
# Usage: scripts/screenshot.sh PROGRAM OUTPUT.png [SECONDS]
set -euo pipefail
program=$1
output=$2
seconds=${3:-40}

if [ -z "${INSIDE_XVFB:-}" ]; then
    export INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8
"$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name "Morvane 7 voies" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y of the client area
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.8; }

click 212 52           # Configurer
# The simulated board is last in the Port list; OK is the default button. Never COM1 here:
# on a build machine /dev/ttyS0 is the console.
xdotool key alt+Down End Return
sleep 0.5
xdotool key Return
sleep 0.8
click 308 36           # Ouvrir Port COM
sleep "$seconds"
xwd -root -silent | convert xwd:- -crop "775x502+$X+$Y" +repage "$output"
echo "$output"

#!/usr/bin/env bash
# Takes the pictures of morvane-labo in its first minutes: the tiles drawing channel 1, a bench
# view with its cursor, and the alarm of a bench gone silent. Four simulated benches on a
# mosquitto of its own, no history before the start. Dev-time only; needs xvfb, xdotool and
# imagemagick.
# Usage: scripts/labo-screenshot-states.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=$1 out=$2

. "$(dirname "$0")/labo-common.sh"
labo_in_xvfb "$0" "$@"
labo_private_broker
pids=($broker)
trap 'kill -CONT "${pids[@]}" 2>/dev/null; kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Morvane" "$out"

export QT_QPA_PLATFORM=xcb LANG=fr_FR.UTF-8 XDG_CONFIG_HOME=$work XDG_STATE_HOME=$work
export ASAN_OPTIONS=detect_leaks=0
unset LC_ALL
"$build/morvane-labo" --mqtt "127.0.0.1:$port" --topic labo --state-alarm-delay 10 \
    2>"$work/labo.log" &
pids+=($!)
window=""
for _ in $(seq 200); do
    window=$(xdotool search --name "laboratoire" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/labo.log"; exit 1; }
xdotool windowsize "$window" 1380 880

load() { "$build/morvane-labo-load" --port "$port" "$@" >/dev/null & pids+=($!); }
load --benches 3 --period 1 --duration 300
load --first 3 --benches 1 --period 1 --duration 300
silent=${pids[-1]}

shot() {  # window, file
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$out/$2"
    echo "$out/$2"
}

sleep 40
# The tiles' curve: channel 1 (Alt+C reaches the choice).
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --window "$window" alt+c Down Return
sleep 2
shot "$window" tuiles-canal-1.png

# The first bench's view, its cursor in the middle of the graph.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 130)) $((Y + 120)) click --repeat 2 --delay 80 1
view=""
for _ in $(seq 50); do
    view=$(xdotool search --name "Banc banc000" 2>/dev/null | head -1) && [ -n "$view" ] && break
    sleep 0.1
done
[ -n "$view" ] || { echo "vue du banc non ouverte"; exit 1; }
xdotool windowsize "$view" 1200 560
sleep 2
eval "$(xdotool getwindowgeometry --shell "$view")"
xdotool mousemove $((X + 400)) $((Y + 250))
sleep 2
shot "$view" vue-du-banc.png
xdotool windowclose "$view" 2>/dev/null || xdotool key --window "$view" Escape

# One bench stops without a word: silent after three periods, its alarm ten seconds later.
kill -STOP "$silent"
sleep 20
shot "$window" alarme-banc-muet.png
cp "$work"/morvane/labo-alarmes.tsv "$out/" 2>/dev/null || true

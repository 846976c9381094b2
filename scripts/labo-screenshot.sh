#!/usr/bin/env bash
# Takes the README's picture of morvane-labo: twenty simulated benches on a mosquitto of its own
# (ten minutes of history each), one of them beyond a threshold, one stopped, one gone without a
# word (its last will), one silent. Dev-time only; needs xvfb, xdotool and imagemagick.
# Usage: scripts/labo-screenshot.sh BUILD_DIR OUTPUT.png
set -euo pipefail
build=$1 output=$2

. "$(dirname "$0")/labo-common.sh"
labo_in_xvfb "$0" "$@"
labo_private_broker
pids=($broker)
trap 'kill -CONT "${pids[@]}" 2>/dev/null; kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Morvane"
printf '[seuils]\nbanc003\\canal0\\max=3.5\n' >"$work/Morvane/morvane-labo.conf"

export QT_QPA_PLATFORM=xcb LANG=fr_FR.UTF-8 XDG_CONFIG_HOME=$work
unset LC_ALL
"$build/morvane-labo" --mqtt "127.0.0.1:$port" --topic labo 2>"$work/labo.log" &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --name "laboratoire" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done

load() { "$build/morvane-labo-load" --port "$port" "$@" >/dev/null & pids+=($!); }
load --benches 16 --period 1 --duration 120 --backfill 600
load --first 16 --benches 1 --period 1 --duration 3 --backfill 600 --end arret
load --first 17 --benches 1 --period 1 --duration 3 --backfill 600 --end coupure
load --first 18 --benches 1 --period 1 --duration 120 --backfill 600
silent=${pids[-1]}
load --first 19 --benches 1 --period 1 --duration 120 --backfill 600
sleep 6
kill -STOP "$silent"

[ -n "$window" ] || { cat "$work/labo.log"; exit 1; }
xdotool windowsize "$window" 1380 880
sleep 8
eval "$(xdotool getwindowgeometry --shell "$window")"
xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$output"
echo "$output"

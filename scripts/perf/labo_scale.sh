#!/usr/bin/env bash
# The lab view's scale figures: a mosquitto of its own on 127.0.0.1, morvane-labo in a real X
# window (Xvfb), and morvane-labo-load publishing for N simulated benches; reports the CPU of
# the lab view and of mosquitto over the same seconds, the lab view's paints a second, and
# whether every message mosquitto delivered was taken. Dev-time only; bounded in time.
# Usage: scripts/perf/labo_scale.sh BUILD_DIR BENCHES PERIOD SECONDS
set -euo pipefail
build=$1 benches=$2 period=$3 seconds=$4

. "$(dirname "$0")/../labo-common.sh"
labo_in_xvfb "$0" "$@"
labo_private_broker
trap 'kill $broker $labo 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb MORVANE_LABO_STATISTIQUES=1 XDG_CONFIG_HOME=$work
"$build/morvane-labo" --mqtt "127.0.0.1:$port" --topic labo 2>"$work/labo.log" &
labo=$!
sleep 2

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# Warm-up: the benches connect and their first ticks arrive before the measured span.
"$build/morvane-labo-load" --port "$port" --benches "$benches" --period "$period" \
    --duration $((seconds + 10)) --end arret >"$work/load.log" &
load=$!
sleep 8
labo0=$(cpu $labo) broker0=$(cpu $broker) load0=$(cpu $load)
paint0=$(grep -o 'peintures=[0-9]*' "$work/labo.log" | tail -1 | cut -d= -f2)
sleep "$seconds"
labo1=$(cpu $labo) broker1=$(cpu $broker) load1=$(cpu $load)
paint1=$(grep -o 'peintures=[0-9]*' "$work/labo.log" | tail -1 | cut -d= -f2)
wait $load
sent=$(awk '{print $1}' "$work/load.log")
last=$(grep -o 'epoch_ms=[0-9]*' "$work/load.log" | cut -d= -f2)
sleep 3
# Caught up at the first statistics line that counts every message sent (and the states).
caught=$(awk -v sent="$sent" -v last="$last" -v benches="$benches" '/statistiques/ {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    if (v["pris"] >= sent + benches) { print v["epoch_ms"] - last; exit } }' "$work/labo.log")
taken=$(grep -o 'pris=[0-9]*' "$work/labo.log" | tail -1 | cut -d= -f2)
rss=$(awk '/VmRSS/{print $2}' "/proc/$labo/status")
pct() { awk -v d="$1" -v s="$seconds" -v hz="$hz" 'BEGIN{printf "%.1f", 100*d/hz/s}'; }
echo "bancs=$benches periode=${period}s duree=${seconds}s messages_par_s=$(awk -v b="$benches" -v p="$period" 'BEGIN{printf "%d", b/p}')"
echo "morvane-labo CPU=$(pct $((labo1 - labo0)))% peintures_par_s=$(awk -v a="$paint0" -v b="$paint1" -v s="$seconds" 'BEGIN{printf "%.1f", (b-a)/s}') RSS=${rss}kB"
echo "mosquitto CPU=$(pct $((broker1 - broker0)))%  morvane-labo-load CPU=$(pct $((load1 - load0)))%"
echo "envoyes=$sent pris=$taken refuses=$(grep -o 'refuses=[0-9]*' "$work/labo.log" | tail -1 | cut -d= -f2) a_jour_ms_apres_le_dernier_envoi<=${caught:-jamais}"
grep -o 'historique_octets=[0-9]*' "$work/labo.log" | tail -1

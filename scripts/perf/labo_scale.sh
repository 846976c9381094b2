#!/usr/bin/env bash
# The lab view's scale figures: a mosquitto of its own on 127.0.0.1, morvane-labo in a real X
# window (Xvfb), and morvane-labo-load publishing for N simulated benches; reports the CPU of
# the lab view and of mosquitto over the same seconds, the lab view's paints a second, its memory
# at the start and the end of the span, whether every tick mosquitto delivered was taken, and how
# long after the load's last tick the lab view had taken it. Dev-time only; bounded in time.
# Usage: scripts/perf/labo_scale.sh BUILD_DIR BENCHES PERIOD SECONDS [LOAD OPTIONS...]
#   LOAD OPTIONS go to morvane-labo-load as they are (e.g. --qos 0 --processes 2).
#   LABO_WARMUP (seconds, 8 by default) pass before the span: longer with --backfill.
set -euo pipefail
build=$1 benches=$2 period=$3 seconds=$4
shift 4

. "$(dirname "$0")/../labo-common.sh"
labo_in_xvfb "$0" "$build" "$benches" "$period" "$seconds" "$@"
labo_private_broker
trap 'kill $broker $labo 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb MORVANE_LABO_STATISTIQUES=1 XDG_CONFIG_HOME=$work
"$build/morvane-labo" --mqtt "127.0.0.1:$port" --topic labo 2>"$work/labo.log" &
labo=$!
sleep 2

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The load's CPU with its children's (--processes K).
load_cpu() {
    local total
    total=$(cpu $load)
    for child in $(pgrep -P $load); do total=$((total + $(cpu "$child"))); done
    echo $total
}
anon() { awk '/RssAnon/{print $2}' "/proc/$labo/status"; }
statistic() { grep -o "$1=[0-9]*" "$work/labo.log" | tail -1 | cut -d= -f2; }
broker_count() {
    mosquitto_sub -h 127.0.0.1 -p "$port" -C 1 -W 5 -t "\$SYS/broker/$1" 2>/dev/null || echo "?"
}
hz=$(getconf CLK_TCK)
warmup=${LABO_WARMUP:-8}
# Warm-up: the benches connect and their first ticks arrive before the measured span.
"$build/morvane-labo-load" --port "$port" --benches "$benches" --period "$period" \
    --duration $((warmup + seconds + 2)) --end arret "$@" >"$work/load.log" &
load=$!
sleep "$warmup"
labo0=$(cpu $labo) broker0=$(cpu $broker) load0=$(load_cpu) anon0=$(anon)
paint0=$(statistic peintures) refresh0=$(statistic rafraichissements)
sleep "$seconds"
labo1=$(cpu $labo) broker1=$(cpu $broker) load1=$(load_cpu) anon1=$(anon)
paint1=$(statistic peintures) refresh1=$(statistic rafraichissements)
wait $load
sent=$(awk '{print $1}' "$work/load.log")
last=$(grep -o 'epoch_ms=[0-9]*' "$work/load.log" | cut -d= -f2)
sleep 3
ticks=$(statistic mesures)
caught=$(statistic derniere_mesure_epoch_ms)
pct() { awk -v d="$1" -v s="$seconds" -v hz="$hz" 'BEGIN{printf "%.1f", 100*d/hz/s}'; }
echo "bancs=$benches periode=${period}s duree=${seconds}s options=[$*] demandes_par_s=$(awk -v b="$benches" -v p="$period" 'BEGIN{printf "%d", b/p}') envoyes_par_s=$(awk -v n="$sent" -v s="$((warmup + seconds + 2))" 'BEGIN{printf "%d", n/s}')"
echo "morvane-labo CPU=$(pct $((labo1 - labo0)))% peintures_par_s=$(awk -v a="$paint0" -v b="$paint1" -v s="$seconds" 'BEGIN{printf "%.1f", (b-a)/s}') rafraichissements_par_s=$(awk -v a="$refresh0" -v b="$refresh1" -v s="$seconds" 'BEGIN{printf "%.1f", (b-a)/s}') RssAnon=${anon0}kB->${anon1}kB $(grep -o 'historique_octets=[0-9]*' "$work/labo.log" | tail -1)"
echo "mosquitto CPU=$(pct $((broker1 - broker0)))%  morvane-labo-load CPU=$(pct $((load1 - load0)))%"
echo "mesures envoyees=$sent prises=$ticks refusees=$(statistic refuses) messages_pris=$(statistic pris)"
echo "mosquitto: recus=$(broker_count publish/messages/received) envoyes=$(broker_count publish/messages/sent) perdus=$(broker_count publish/messages/dropped)"
if [ "$ticks" = "$sent" ]; then
    echo "a_jour_ms_apres_la_derniere_mesure_envoyee=$((caught - last))"
else
    echo "a_jour_ms_apres_la_derniere_mesure_envoyee=jamais ($((sent - ticks)) manquantes)"
fi

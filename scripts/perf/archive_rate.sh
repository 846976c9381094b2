#!/usr/bin/env bash
# The archive under a site's load: a PostgreSQL cluster and a mosquitto of its own (127.0.0.1
# and a socket folder of its own), morvane-archive subscribed, and morvane-labo-load publishing
# for N simulated benches as recorders do (QoS 1). Reports the archive's CPU and PostgreSQL's
# (every process of the cluster) over the same seconds, and whether every tick sent was stored
# once. Run as an ordinary user (initdb refuses root). Dev-time only; bounded in time.
# Usage: scripts/perf/archive_rate.sh BUILD_DIR [BENCHES] [PERIOD] [SECONDS]
#   defaults: 500 benches every 0.025 s (20,000 ticks/s) for 60 s.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
benches=${2:-500} period=${3:-0.025} seconds=${4:-60}
bin=/usr/lib/postgresql/15/bin
export PATH="$PATH:/usr/sbin"  # mosquitto
work=$(mktemp -d /tmp/morvane-archive-rate-XXXXXX)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cleanup() {
    kill ${load:-} ${archive:-} ${broker:-} 2>/dev/null || true
    "$bin/pg_ctl" -D "$work/data" -m fast stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

pgport=$(free_port)
"$bin/initdb" -D "$work/data" -A trust -U morvane -E UTF8 --locale=C >/dev/null
"$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-k $work -p $pgport -c listen_addresses=''" start >/dev/null
db="host=$work port=$pgport dbname=postgres user=morvane"
psql() { "$bin/psql" -X -q -A -t -d "$db" "$@"; }
postmaster=$(head -1 "$work/data/postmaster.pid")

port=$(free_port)
# As the site's central broker is set (README): QoS 1 messages in flight to one client are not
# held to mosquitto's 20, which would make the archive wait on each batch's acknowledgement.
printf 'listener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\npersistence false\nsys_interval 1\nmax_inflight_messages %s\n' \
    "$port" "${INFLIGHT:-1000}" >"$work/m.conf"
mosquitto -c "$work/m.conf" 2>/dev/null &
broker=$!
sleep 0.5

"$build/morvane-archive" --mqtt "127.0.0.1:$port" --topic site --db "$db" \
    --journal "$work/journal" 2>"$work/archive.log" &
archive=$!
sleep 2

hz=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The cluster's CPU: the postmaster and its children (backends, writers, WAL).
pg_cpu() {
    local total
    total=$(cpu "$postmaster")
    for child in $(pgrep -P "$postmaster"); do total=$((total + $(cpu "$child"))); done
    echo "$total"
}
warmup=5
"$build/morvane-labo-load" --port "$port" --topic site --benches "$benches" --period "$period" \
    --duration $((warmup + seconds + 2)) --processes 2 >"$work/load.log" &
load=$!
s0=$(cpu $archive) q0=$(pg_cpu)
sleep "$warmup"
a0=$(cpu $archive) p0=$(pg_cpu) b0=$(cpu $broker)
sleep "$seconds"
a1=$(cpu $archive) p1=$(pg_cpu) b1=$(cpu $broker)
wait $load
sent=$(awk '{print $1}' "$work/load.log")
# What the broker took in from the load (a publisher's queue left unsent when it stops is not
# the archive's to store).
broker_count() {
    mosquitto_sub -h 127.0.0.1 -p "$port" -C 1 -W 5 -t "\$SYS/broker/$1" 2>/dev/null || echo "?"
}
sleep 2
received=$(broker_count publish/messages/received)
dropped=$(broker_count publish/messages/dropped)
# Every tick the broker took, stored once.
stored=0
for _ in $(seq 150); do
    stored=$(psql -c "SELECT coalesce(sum(bit_count(present::bit(64))), 0) FROM morvane_minutes")
    [ "$stored" -ge "$received" ] && break
    sleep 1
done
s1=$(cpu $archive) q1=$(pg_cpu)
pct() { awk -v d="$1" -v s="$seconds" -v hz="$hz" 'BEGIN{printf "%.1f", 100*d/hz/s}'; }
echo "benches=$benches period=${period}s asked=$(awk -v b="$benches" -v p="$period" 'BEGIN{printf "%d", b/p}') ticks/s over ${seconds}s"
echo "morvane-archive CPU=$(pct $((a1 - a0)))% of a core  PostgreSQL CPU=$(pct $((p1 - p0)))%  mosquitto CPU=$(pct $((b1 - b0)))%"
echo "broker: received=$received dropped=$dropped"
echo "ticks sent=$sent stored=$stored, sent at $(awk '{printf "%d", $1 / $4}' "$work/load.log") ticks/s"
# The whole run, the catching up after the load included, brought to 20,000 ticks a second.
per20k() { awk -v d="$1" -v n="$sent" -v hz="$hz" 'BEGIN{printf "%.1f", 100*d/hz/(n/20000)}'; }
echo "over the whole run, per 20,000 ticks/s: morvane-archive $(per20k $((s1 - s0)))% of a core, PostgreSQL $(per20k $((q1 - q0)))%"
grep -v "^$" "$work/archive.log" | tail -3

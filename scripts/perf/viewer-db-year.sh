#!/usr/bin/env bash
# morvane-view --db on a year of one bench: the first complete view in the window, timed from
# the process start (MORVANE_VIEW_TIMING), offscreen. The year (525,600 minute rows, 31,536,000
# ticks) is written by SQL generate_series straight into the archive's tables, with hour rows
# summed from them: storing it tick by tick would take hours. Run as an ordinary user (initdb
# refuses root):
#   scripts/perf/viewer-db-year.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-3}
bin=/usr/lib/postgresql/15/bin
work=$(mktemp -d /tmp/morvane-view-db-perf-XXXXXX)
trap '"$bin/pg_ctl" -D "$work/data" -m fast stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/initdb" -D "$work/data" -A trust -U morvane -E UTF8 --locale=C >/dev/null
"$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-k $work -p $port -c listen_addresses='' -c fsync=off" start >/dev/null
db="host=$work port=$port dbname=postgres user=morvane"
psql() { "$bin/psql" -X -q -A -t -d "$db" "$@"; }

# The schema and the bench, by the archive itself: a day's file imported, then emptied.
"$build/morvane-make-recording" --days 1 --period 1 --locale fr "$work/jour.txt" >/dev/null
TZ=UTC "$build/morvane-archive" --import "$work/jour.txt" --bench banc --db "$db" >/dev/null 2>&1
psql -c "TRUNCATE morvane_minutes, morvane_hours"

# 2025 in UTC, every second there; channel c of minute m at (m * 7 + c * 613) % 5000 mV.
start=$(date +%s.%N)
psql <<'SQL'
INSERT INTO morvane_minutes
SELECT 1, m, (1::bigint << 60) - 1,
       (SELECT array_agg((m * 7 + (k % 7) * 613) % 5000) FROM generate_series(0, 419) k),
       decode(repeat('7f', 60), 'hex'),
       array_fill(60, ARRAY[7]),
       (SELECT array_agg((m * 7 + c * 613) % 5000) FROM generate_series(0, 6) c),
       (SELECT array_agg((m * 7 + c * 613) % 5000) FROM generate_series(0, 6) c),
       (SELECT array_agg(60::bigint * ((m * 7 + c * 613) % 5000)) FROM generate_series(0, 6) c)
FROM generate_series(28928160, 28928160 + 525599) m;
INSERT INTO morvane_hours
SELECT bench, minute / 60, 3600, array_fill(3600, ARRAY[7]),
       ARRAY[min(lo[1]), min(lo[2]), min(lo[3]), min(lo[4]), min(lo[5]), min(lo[6]), min(lo[7])],
       ARRAY[max(hi[1]), max(hi[2]), max(hi[3]), max(hi[4]), max(hi[5]), max(hi[6]), max(hi[7])],
       ARRAY[sum(total[1]), sum(total[2]), sum(total[3]), sum(total[4]), sum(total[5]),
             sum(total[6]), sum(total[7])]::bigint[]
FROM morvane_minutes GROUP BY bench, minute / 60;
VACUUM ANALYZE;
SQL
end=$(date +%s.%N)
echo "year written by SQL in $(python3 -c "print(f'{$end-$start:.0f} s')"):" \
     "$(psql -c "SELECT count(*) FROM morvane_minutes") minute rows," \
     "$(psql -c "SELECT count(*) FROM morvane_hours") hour rows," \
     "$(psql -c "SELECT pg_size_pretty(pg_database_size('postgres'))")"

for run in $(seq "$runs"); do
    log="$work/run-$run.log"
    MORVANE_VIEW_TIMING=1 QT_QPA_PLATFORM=offscreen TZ=UTC \
        timeout 60 "$build/morvane-view" --db "$db" --bench banc 2>"$log" &
    viewer=$!
    for _ in $(seq 600); do
        grep -q "première vue complète" "$log" && break
        sleep 0.1
    done
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
    echo "run $run: $(grep -E "banc de l'archive ouvert|première vue complète" "$log" | tr '\n' ' ')"
done

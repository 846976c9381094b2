#!/usr/bin/env bash
# The archive's figures on this machine: bytes on disk per tick (tables and indexes together,
# after VACUUM) and the speed of --import, beside psql \copy of the same file's rows into a
# plain table as the database's own floor. Run as an ordinary user (initdb refuses root):
#   scripts/perf/archive-storage.sh BUILD_DIR [DAYS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
days=${2:-7}
bin=/usr/lib/postgresql/15/bin
work=$(mktemp -d /tmp/morvane-archive-perf-XXXXXX)
trap '"$bin/pg_ctl" -D "$work/data" -m fast stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/initdb" -D "$work/data" -A trust -U morvane -E UTF8 --locale=C >/dev/null
"$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-k $work -p $port -c listen_addresses=''" start >/dev/null
db="host=$work port=$port dbname=postgres user=morvane"
psql() { "$bin/psql" -X -q -A -t -d "$db" "$@"; }

"$build/morvane-make-recording" --days "$days" --period 1 --locale fr "$work/mesures.txt" >/dev/null
lines=$(($(wc -l <"$work/mesures.txt") - 8))
echo "file: $lines lines, $(stat -c %s "$work/mesures.txt") bytes ($(( $(stat -c %s "$work/mesures.txt") / lines )) bytes a line)"

start=$(date +%s.%N)
TZ=UTC "$build/morvane-archive" --import "$work/mesures.txt" --bench banc --db "$db" 2>&1 | tail -1
end=$(date +%s.%N)
echo "--import: $(python3 -c "print(f'{$lines/($end-$start):,.0f} lines/s')")"

psql -c "VACUUM (FULL, ANALYZE)"
psql -c "SELECT 'bytes per tick: ' || round((pg_total_relation_size('morvane_minutes') +
           pg_total_relation_size('morvane_hours') + pg_total_relation_size('morvane_benches'))::numeric
           / (SELECT sum(bit_count(present::bit(64))) FROM morvane_minutes), 1)"

# The floor: the same rows, converted by Python to COPY text beforehand (not timed), into a
# plain table with a primary key, by psql \copy.
python3 - "$work/mesures.txt" "$work/rows.copy" <<'PY'
import sys, datetime
out = open(sys.argv[2], "w")
for n, line in enumerate(open(sys.argv[1], encoding="ascii", newline="")):
    if n < 8: continue
    f = line.rstrip("\r\n").split("\t")
    if len(f) != 9: continue
    d = datetime.datetime.strptime(f[0] + " " + f[1], "%d/%m/%Y %H:%M:%S")
    out.write(d.strftime("%Y-%m-%d %H:%M:%S+00") + "\t" + "\t".join(v.replace(",", ".") for v in f[2:]) + "\n")
PY
psql -c "CREATE TABLE floor_ticks (heure timestamptz PRIMARY KEY, c0 numeric, c1 numeric, c2 numeric, c3 numeric, c4 numeric, c5 numeric, c6 numeric)"
start=$(date +%s.%N)
psql -c "\\copy floor_ticks FROM '$work/rows.copy'"
end=$(date +%s.%N)
echo "psql \\copy: $(python3 -c "print(f'{$lines/($end-$start):,.0f} lines/s')")"

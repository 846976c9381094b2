#!/usr/bin/env bash
# morvane-view --export beside gnuplot on the same data file, each plotting to a PNG: wall time,
# CPU time and peak resident memory of each, from a warm page cache.
# Usage: bench/viewer_vs_gnuplot.sh DATA_FILE [MORVANE_VIEW] (a file from morvane-make-recording,
# fr_FR forms). gnuplot reads the decimal comma through a fr_FR locale built in a scratch folder.
set -euo pipefail
data=$1
view=${2:-$(dirname "$0")/../build/release/morvane-view}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
localedef -i fr_FR -f UTF-8 "$scratch/fr_FR.UTF-8" 2>/dev/null || true
export LOCPATH=$scratch

cat "$data" >/dev/null  # warm the page cache for both

run() {
    local name=$1
    shift
    /usr/bin/time -f "$name: %e s wall, %U s user + %S s system, %M KB peak resident" "$@" \
        >/dev/null 2>"$scratch/time" || { cat "$scratch/time"; return 1; }
    tail -n 1 "$scratch/time"
}

cat >"$scratch/one.gp" <<GP
set terminal pngcairo size 2880,1620
set output "$scratch/gnuplot.png"
set datafile separator "\t"
set decimalsign locale "fr_FR.UTF-8"
set xdata time
set format x "%d/%m"
plot "$data" skip 8 using (timecolumn(1,"%d/%m/%Y")+timecolumn(2,"%H:%M:%S")):3 with lines notitle
GP
sed 's/with lines notitle/with lines notitle, for [c=4:9] "" skip 8 using (timecolumn(1,"%d\/%m\/%Y")+timecolumn(2,"%H:%M:%S")):c with lines notitle/' \
    "$scratch/one.gp" >"$scratch/seven.gp"

run "morvane-view --export, 7 channels" "$view" --export "$scratch/view.png" "$data"
run "gnuplot, 1 channel" gnuplot "$scratch/one.gp"
if [ "${SEVEN:-0}" = 1 ]; then
    run "gnuplot, 7 channels" gnuplot "$scratch/seven.gp"
fi

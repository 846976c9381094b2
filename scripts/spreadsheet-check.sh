#!/usr/bin/env bash
# Opens data files written by the real recorder in LibreOffice Calc, set to the writer's own
# locale, and checks that every date cell is a date, every time cell a time and every value a
# number equal to the one written. One short recording from the simulated board per locale:
# fr_FR, en_US, de_DE, fr_CH, fr_CA and en_CA. Dev-time only, not part of the test suite.
#
# Needs LibreOffice Calc without a display, the locales' sources (localedef) and python3:
#   apt-get install --no-install-recommends libreoffice-calc-nogui locales python3
# The locales are compiled into a scratch folder (LOCPATH): nothing is installed system-wide.
#
# Usage: scripts/spreadsheet-check.sh [BUILD_DIR] [LOCALE...]
#   BUILD_DIR holds morvane-record and morvane-board (build/release, else build/asan).
# Exit status 0 when every locale's file reads as it should, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
[ $# -gt 0 ] && shift
if [ -z "$build" ]; then
    build=build/release
    [ -x "$build/morvane-record" ] || build=build/asan
fi
locales=("$@")
[ ${#locales[@]} -gt 0 ] || locales=(fr_FR en_US de_DE fr_CH fr_CA en_CA)
for tool in "$build/morvane-record" "$build/morvane-board"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 2; }
done
for tool in soffice localedef python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool (see this script's header)" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
# ASan builds: the recorder is stopped by a signal, which is no leak report's business.
export ASAN_OPTIONS=detect_leaks=0

mkdir -p "$work/locales"
for locale in "${locales[@]}"; do
    localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8" >/dev/null 2>&1 ||
        [ -s "$work/locales/$locale.UTF-8/LC_TIME" ] ||
        { echo "localedef could not compile $locale" >&2; exit 2; }
done
export LOCPATH=$work/locales

record_lines() {
    local file=$1
    [ -f "$file" ] || { echo 0; return; }
    tail -n +9 "$file" | grep -c $'\r$' || true
}

# A recording of a few lines under LOCALE, written by morvane-record from the simulated board.
record() {
    local locale=$1 out=$2
    "$build/morvane-board" --link "$work/board-$locale" >"$work/board-$locale.log" 2>&1 &
    local board=$!
    pids+=("$board")
    for _ in $(seq 100); do [ -e "$work/board-$locale" ] && break; sleep 0.1; done
    LC_ALL=$locale.UTF-8 LANG=$locale.UTF-8 "$build/morvane-record" --port "$work/board-$locale" \
        --period 1 --output "$out" >"$work/record-$locale.log" 2>&1 &
    local recorder=$!
    pids+=("$recorder")
    # Every channel answered (no empty field) on at least four lines.
    for _ in $(seq 300); do
        [ "$(tail -n +9 "$out" 2>/dev/null | grep -cv $'\t\t' || true)" -ge 5 ] && break
        sleep 0.1
    done
    kill -TERM "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
    kill "$board" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
}

convert() {
    local locale=$1 file=$2
    LC_ALL=$locale.UTF-8 LANG=$locale.UTF-8 soffice \
        "-env:UserInstallation=file://$work/profile-$locale" --headless \
        "--infilter=Text - txt - csv (StarCalc):9,34,76,1,,,false,true" \
        --convert-to fods --outdir "$work/$locale" "$file" >"$work/soffice-$locale.log" 2>&1
}

failures=0
for locale in "${locales[@]}"; do
    file=$work/$locale.txt
    record "$locale" "$file"
    convert "$locale" "$file"
    if ! python3 - "$locale" "$file" "$work/$locale/$locale.fods" <<'PY'; then
import datetime, re, sys
import xml.etree.ElementTree as ET

locale, text_path, fods_path = sys.argv[1:4]
NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
def attr(ns, name):
    return "{%s}%s" % (NS[ns], name)

def rows(path):
    sheet = ET.parse(path).getroot().find(".//table:table", NS)
    for row in sheet.iter(attr("table", "table-row")):
        cells = []
        for cell in row.findall("table:table-cell", NS):
            kind = cell.get(attr("office", "value-type"), "")
            value = (cell.get(attr("office", "value")) or cell.get(attr("office", "date-value"))
                     or cell.get(attr("office", "time-value")) or "")
            shown = "".join(cell.itertext())
            cells += [(kind, value, shown)] * int(cell.get(attr("table", "number-columns-repeated"), "1"))
        yield from [cells] * int(row.get(attr("table", "number-rows-repeated"), "1"))

lines = open(text_path, encoding="utf-8", newline="").read().split("\r\n")
records = [l.split("\t") for l in lines[8:] if l.count("\t") == 8]
sheet = list(rows(fods_path))[8:8 + len(records)]
problems = {}
def check(kind, cell, written, ok):
    if not ok:
        seen = problems.setdefault(kind, [0, ""])
        seen[0] += 1
        seen[1] = seen[1] or '"%s" read as %s "%s"' % (written, cell[0] or "empty",
                                                     (cell[1] or cell[2]).strip())

for fields, cells in zip(records, sheet):
    cells += [("", "", "")] * (9 - len(cells))
    date_cell, time_cell = cells[0], cells[1]
    today = datetime.date.today().isoformat()
    check("date", date_cell, fields[0], date_cell[0] == "date" and date_cell[1].startswith(today))
    numbers = [int(n) for n in re.findall(r"\d+", fields[1])]
    hour = numbers[0] % 12 + (12 if re.search(r"[Pp]", fields[1]) else 0) if re.search(r"[AaPp]", fields[1]) else numbers[0]
    want = "PT%02dH%02dM%02dS" % (hour, numbers[1], numbers[2])
    check("time", time_cell, fields[1], time_cell[0] == "time" and time_cell[1].startswith(want))
    for written, cell in zip(fields[2:], cells[2:]):
        if written == "":
            continue
        m = re.fullmatch(r"(-?)(\d+)\D+(\d{3})", written)
        expected = (int(m.group(2)) + int(m.group(3)) / 1000) * (-1 if m.group(1) else 1)
        check("value", cell, written, cell[0] == "float" and abs(float(cell[1]) - expected) < 1e-9)

sample = records[-1][:3] if records else []
print("%-6s %d lines, e.g. %s: %s" % (locale, len(records), " | ".join(sample),
      "OK" if records and not problems else "FAILED"))
for kind, (count, example) in problems.items():
    print("         %d %s cells wrong, e.g. %s" % (count, kind, example))
sys.exit(0 if records and not problems else 1)
PY
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))

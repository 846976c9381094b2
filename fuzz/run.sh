#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every kept regression case, then fuzzes
# each target for a bounded time. Usage: fuzz/run.sh [SECONDS_PER_TARGET] (default 60).
# A crash leaves its input in BUILD/artifacts/<target>/; once mended, keep that input in
# fuzz/regressions/<target>/ so that every later run replays it.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${MORVANE_FUZZ_BUILD:-$here/../build/fuzz}
targets=(number_text reply_stream recording_reader lab_messages measurement_json archive_records
         archive_journal)

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
    program=$build/${target}_fuzz
    kept=$here/regressions/$target
    artifacts=$build/artifacts/$target
    mkdir -p "$artifacts"
    echo "== $target: regression cases"
    mapfile -t cases < <(find "$kept" -type f ! -name README.md | sort)
    if [ "${#cases[@]}" -gt 0 ]; then
        "$program" -artifact_prefix="$artifacts/" "${cases[@]}" 2>"$build/$target-replay.log" ||
            { cat "$build/$target-replay.log"; exit 1; }
    fi
    echo "== $target: fuzzing for ${seconds} s"
    # New inputs go to a scratch corpus; the kept cases only seed it.
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$kept" 2>"$build/$target-fuzz.log" ||
        { tail -n 60 "$build/$target-fuzz.log"; echo "crash input kept in $artifacts/"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$target-fuzz.log" || true
done
echo "fuzzing: no crash"

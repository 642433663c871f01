#!/bin/sh
# Runs the music fuzzer built in BUILD for SECONDS, seeded from the unit
# tests' corpus, from the track encoded in other ways (encode_seeds.sh) and
# from what it found before; its working corpus stays in BUILD/corpus from
# one run to the next. What it finds is copied into tests/fuzz/regressions,
# which the unit tests replay, and makes the run fail. A run that found
# nothing leaves its figures in BUILD/figures-SECONDSs.txt for the benchmark.
#
#   tests/fuzz/run_fuzzer.sh BUILD SECONDS
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD SECONDS" >&2
    exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
regressions=$here/regressions
log=$build/fuzz.log

figures=$build/figures-${seconds}s.txt

rm -rf "$build/seeds" "$build/finds" "$figures"
mkdir -p "$build/corpus" "$build/finds" "$regressions"
track=$here/../../assets/skullfizz.mp3
"$here/encode_seeds.sh" "$build/encoded" "$track"
"$build/sfd-fuzz-seeds" "$build/seeds" "$track" "$build"/encoded/*.mp3

echo "Fuzzing for $seconds s; the fuzzer's output goes to $log"
status=0
"$build/sfd-fuzz-music" -max_total_time="$seconds" -timeout=30 -dict="$here/music.dict" \
    -artifact_prefix="$build/finds/" -print_final_stats=1 "$build/corpus" "$build/seeds" "$regressions" >"$log" 2>&1 || status=$?

# The last line of progress says how many inputs ran and how many edges
# they reached ("cov").
grep -E '^#[0-9]+' "$log" | tail -n 1 || true
grep -E '^Done [0-9]+ runs' "$log" || true

kept=0
for find in "$build"/finds/crash-* "$build"/finds/leak-* "$build"/finds/timeout-* "$build"/finds/oom-*; do
    [ -e "$find" ] || continue
    cp "$find" "$regressions/"
    echo "Kept $regressions/${find##*/}"
    kept=$((kept + 1))
done
if [ "$kept" -gt 0 ]; then
    # The report from its first line to its summary.
    sed -n '/^sfd-fuzz-music: \|ERROR: \|runtime error: /,/^SUMMARY: /p' "$log" | head -n 40
    echo "The fuzzer found a fault (its report above, the whole of it in $log);"
    echo "the unit tests replay what was kept."
    exit 1
fi
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "The fuzzer failed (exit code $status) and left nothing to keep."
    exit "$status"
fi

# How far the run got: the edges it started from (the seeds and the corpus
# of the runs before) and those it ended with, and its pace.
{
    echo "seconds $seconds"
    sed -n 's/^#[0-9]*[[:space:]]*INITED cov: \([0-9]*\).*/start_edges \1/p' "$log" | head -n 1
    grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/edges \1/p'
    sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/inputs \1/p; s/^stat::average_exec_per_sec: *\([0-9]*\)/inputs_per_second \1/p' "$log"
} >"$figures"
echo "Nothing found; the run's figures are in $figures."

#!/usr/bin/env bash
# The clock's first tick over a 1 GiB simulated recording against `cat FILE > /dev/null`,
# both reading the file from the page cache, measured in the same run. Builds nothing.
#
# Usage: bench/clock/run.sh BUILD_DIR      (a Release build with the benchmarks)
# The recording is CLOCKFACE_BENCH_FILE, default /tmp/clockface-bench-1G.plx; it is made
# with BUILD_DIR's plxsim when missing and kept for later runs. REPS sets the repetitions.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
bench="$build/bench/clock/clock_bench"
plxsim="$build/tools/plxsim/plxsim"
file=${CLOCKFACE_BENCH_FILE:-/tmp/clockface-bench-1G.plx}
reps=${REPS:-7}

[ -x "$bench" ] || { echo "run.sh: $bench is not built" >&2; exit 2; }
if [ ! -s "$file" ]; then
    [ -x "$plxsim" ] || { echo "run.sh: $plxsim is not built" >&2; exit 2; }
    echo "making $file"
    "$plxsim" --out "$file" --now --size 1G --seed 7
fi
size=$(stat -c %s "$file")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$file" > /dev/null # into the page cache for both

cat_ms=$(for _ in $(seq "$reps"); do
    s=$(date +%s%N)
    cat "$file" > /dev/null
    e=$(date +%s%N)
    echo $(((e - s) / 1000))
done | median | awk '{ printf "%.1f", $1 / 1000 }')

tick_ms=$(CLOCKFACE_BENCH_FILE="$file" "$bench" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null \
    | awk -F, '$1 ~ /_median"?$/ { printf "%.1f", $3 }')
[ -n "$tick_ms" ] || { echo "run.sh: the benchmark gave no time" >&2; exit 1; }

echo "file:        $file ($size bytes)"
echo "cat:         $cat_ms ms (median of $reps)"
echo "first tick:  $tick_ms ms (median of $reps)"
awk -v t="$tick_ms" -v c="$cat_ms" 'BEGIN { printf "ratio:       %.2f x cat (goal: at most 2)\n", t / c }'

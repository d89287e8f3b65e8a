#!/usr/bin/env bash
# rasterscope with 16 windows: one refresh of a busy recording, and the catch-up on a
# 1 GiB recording against `cat FILE > /dev/null` in the same run.
# Usage: bench/app/run.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
"$build/bench/app/bench_shell" tick 2>/dev/null
cat "$file" >/dev/null
s=$(date +%s.%N); cat "$file" >/dev/null; e=$(date +%s.%N)
c=$(awk "BEGIN{printf \"%.3f\", $e - $s}")
read -r secs records trials < <("$build/bench/app/bench_shell" catchup "$file" 2>/dev/null)
awk -v c="$c" -v s="$secs" -v r="$records" -v t="$trials" 'BEGIN{
  printf "cat %.3f s; catch-up of %d records with 16 windows %.3f s = %.1f x cat (goal <= 5); %d trials drawn\n", c, r, s, s/c, t
}'

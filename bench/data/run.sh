#!/usr/bin/env bash
# One pass and the store's catch-up over a 1 GiB simulated recording, against
# `cat FILE > /dev/null` in the same run (all from the page cache; best of three).
# Usage: bench/data/run.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
best() { # best of three runs of a command that prints seconds first
  local b=""
  for _ in 1 2 3; do
    local t; t=$("$@" | awk '{print $1}')
    if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi
  done
  echo "$b"
}
cat_time() {
  local s e; s=$(date +%s.%N); cat "$file" >/dev/null; e=$(date +%s.%N)
  awk "BEGIN{printf \"%.3f\n\", $e - $s}"
}
cat "$file" >/dev/null   # into the page cache
size=$(stat -c %s "$file")
c=$(best cat_time)
p=$(best "$build/bench/data/bench_data" "$file" pass)
s=$(best "$build/bench/data/bench_data" "$file" store 2>/dev/null)
awk -v size="$size" -v c="$c" -v p="$p" -v s="$s" 'BEGIN{
  printf "file %.0f MiB\n", size/1048576
  printf "cat        %6.3f s  %7.0f MiB/s\n", c, size/1048576/c
  printf "pass       %6.3f s  %7.0f MiB/s  throughput %.2f of cat (goal >= 0.5)\n", p, size/1048576/p, c/p
  printf "catch-up   %6.3f s  %5.2f x cat (goal <= 3)\n", s, s/c
}'

#!/usr/bin/env bash
# One pass and the store's catch-up over a 1 GiB simulated recording, against
# `cat FILE > /dev/null` in the same run (all from the page cache). Each is run five times in
# turn; the median is compared, and all five are printed.
# Usage: bench/data/run.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
cat_time() {
  local s e; s=$(date +%s.%N); cat "$file" >/dev/null; e=$(date +%s.%N)
  awk "BEGIN{printf \"%.3f\n\", $e - $s}"
}
cat "$file" >/dev/null   # into the page cache
size=$(stat -c %s "$file")
c=() p=() s=()
for _ in 1 2 3 4 5; do # interleaved, so that a disturbance touches every command alike
  c+=("$(cat_time)")
  p+=("$("$build/bench/data/bench_data" "$file" pass | awk '{print $1}')")
  s+=("$("$build/bench/data/bench_data" "$file" store 2>/dev/null | awk '{print $1}')")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
awk -v size="$size" -v c="$(median "${c[@]}")" -v p="$(median "${p[@]}")" -v s="$(median "${s[@]}")" \
  -v cr="${c[*]}" -v pr="${p[*]}" -v sr="${s[*]}" 'BEGIN{
  printf "file %.0f MiB; medians of five runs\n", size/1048576
  printf "cat        %6.3f s  %7.0f MiB/s                                runs %s\n", c, size/1048576/c, cr
  printf "pass       %6.3f s  %7.0f MiB/s  throughput %.2f of cat (goal >= 1.0)  runs %s\n", p, size/1048576/p, c/p, pr
  printf "catch-up   %6.3f s  %5.2f x cat (goal <= 1.5)                      runs %s\n", s, s/c, sr
}'

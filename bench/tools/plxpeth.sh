#!/usr/bin/env bash
# plxpeth's JSON of one channel and unit, its analysis of eight conditions, and its table of
# every unit over the same eight conditions, from a 1 GiB
# simulated recording, against `cat FILE > /dev/null` in the same run (page cache warm; best
# of three each).
# Usage: bench/tools/plxpeth.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
timeit() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk "BEGIN{printf \"%.3f\n\", $e - $s}"; }
best() { local b="" t; for _ in 1 2 3; do t=$(timeit "$@"); if [ -z "$b" ] || awk "BEGIN{exit !($t < $b)}"; then b=$t; fi; done; echo "$b"; }
cat "$file" >/dev/null
c=$(best cat "$file")
p=$(best "$build/tools/plxpeth/plxpeth" "$file" --channel 1 --unit 1 --format json)
conds=(); for v in 0 1 2 3 4 5 6 7; do conds+=(--cond "$v/0"); done
a=$(best "$build/tools/plxpeth/plxpeth" "$file" --channel 1 --unit 1 "${conds[@]}")
u=$(best "$build/tools/plxpeth/plxpeth" "$file" --units "${conds[@]}")
awk -v c="$c" -v p="$p" -v a="$a" -v u="$u" 'BEGIN{
  printf "cat              %6.3f s\n", c
  printf "plxpeth json     %6.3f s  %5.2f x cat (goal <= 1.5)\n", p, p/c
  printf "plxpeth --cond x8 %5.3f s  %5.2f x cat (goal <= 2)\n", a, a/c
  printf "plxpeth --units --cond x8 %5.3f s  %5.2f x cat (goal <= 3)\n", u, u/c
}'

#!/usr/bin/env bash
# plxpeth's JSON of one channel and unit, its analysis of eight conditions, and its table of
# every unit over the same eight conditions, from a 1 GiB simulated recording, against
# `cat FILE > /dev/null` in the same run (page cache warm). Each is run five times in turn;
# the median is compared, and all five are printed.
# Usage: bench/tools/plxpeth.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
timeit() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk "BEGIN{printf \"%.3f\n\", $e - $s}"; }
peth=$build/tools/plxpeth/plxpeth
conds=(); for v in 0 1 2 3 4 5 6 7; do conds+=(--cond "$v/0"); done
cat "$file" >/dev/null
c=() p=() a=() u=()
for _ in 1 2 3 4 5; do # interleaved, so that a disturbance touches every command alike
  c+=("$(timeit cat "$file")")
  p+=("$(timeit "$peth" "$file" --channel 1 --unit 1 --format json)")
  a+=("$(timeit "$peth" "$file" --channel 1 --unit 1 "${conds[@]}")")
  u+=("$(timeit "$peth" "$file" --units "${conds[@]}")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
line() { # name, goal, cat's median, the five times
  local name=$1 goal=$2 cm=$3; shift 3
  local m; m=$(median "$@")
  awk -v n="$name" -v g="$goal" -v m="$m" -v c="$cm" -v all="$*" \
    'BEGIN{printf "%-26s median %6.3f s  %5.2f x cat (goal <= %s)   runs %s\n", n, m, m/c, g, all}'
}
cm=$(median "${c[@]}")
printf '%-26s median %6.3f s                        runs %s\n' "cat" "$cm" "${c[*]}"
line "plxpeth json" 1.3 "$cm" "${p[@]}"
line "plxpeth --cond x8" 1.6 "$cm" "${a[@]}"
line "plxpeth --units --cond x8" 2 "$cm" "${u[@]}"

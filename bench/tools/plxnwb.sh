#!/usr/bin/env bash
# plxnwb with eight conditions against plxpeth --units with the same eight, on a 1 GiB simulated
# recording with eight trial conditions (words 100 to 107), page cache warm. Each is run five
# times in turn; the medians are compared (goal: plxnwb <= 2 x plxpeth --units), and all five
# printed, with each command's largest maximum resident set (goal: plxnwb <= 64 MB + 12 bytes a
# spike).
# Usage: bench/tools/plxnwb.sh BUILD_DIR [FILE]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
file=${2:-/tmp/rasterscope-bench-1g-8cond.plx}
if [ ! -s "$file" ]; then
  "$build/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --conditions 8 --seed 1 >/dev/null
fi
peth=$build/tools/plxpeth/plxpeth
nwb=$build/tools/plxnwb/plxnwb
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
conds=(); for v in 100 101 102 103 104 105 106 107; do conds+=(--cond "$v/0"); done
# Seconds and the maximum resident set in kB of one run, from GNU time.
measure() {
  local log=$out/time.log
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$out/stderr" || { cat "$out/stderr" >&2; exit 1; }
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
              /Maximum resident set size/ { kb = $2 }
              END { printf "%.3f %d\n", s, kb }' "$log"
}
cat "$file" >/dev/null
u=() n=() urss=0 nrss=0
for _ in 1 2 3 4 5; do # interleaved, so that a disturbance touches both alike
  read -r s kb < <(measure "$peth" "$file" --units "${conds[@]}")
  u+=("$s"); [ "$kb" -gt "$urss" ] && urss=$kb
  read -r s kb < <(measure "$nwb" "$file" --out "$out/bench.nwb" "${conds[@]}")
  n+=("$s"); [ "$kb" -gt "$nrss" ] && nrss=$kb
done
spikes=$("$peth" "$file" --units | python3 -c 'import json, sys; print(sum(u["spikes"] for u in json.load(sys.stdin)))')
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
um=$(median "${u[@]}") nm=$(median "${n[@]}")
printf '%-28s median %7.3f s   max RSS %7.1f MB   runs %s\n' "plxpeth --units --cond x8" "$um" \
  "$(awk "BEGIN{print $urss / 1024}")" "${u[*]}"
printf '%-28s median %7.3f s   max RSS %7.1f MB   runs %s\n' "plxnwb --cond x8" "$nm" \
  "$(awk "BEGIN{print $nrss / 1024}")" "${n[*]}"
awk -v n="$nm" -v u="$um" -v rss="$nrss" -v spikes="$spikes" -v size="$(stat -c %s "$out/bench.nwb")" 'BEGIN {
  printf "plxnwb / plxpeth --units: %.2f x (goal <= 2)\n", n / u
  limit = (64e6 + 12 * spikes) / 1e6
  printf "plxnwb max RSS %.1f MB for %d spikes; 64 MB + 12 bytes a spike = %.1f MB (goal: within it)\n", rss * 1024 / 1e6, spikes, limit
  printf "the NWB file: %.1f MB\n", size / 1e6
}'

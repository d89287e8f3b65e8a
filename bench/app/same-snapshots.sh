#!/usr/bin/env bash
# Two builds of rasterscope on the same finished recording and workspace: each catches up, saves
# every window's numbers (SIGUSR1 with RASTERSCOPE_SNAPSHOT_DIR), and the
# two sets of snapshots must be byte for byte the same. Prints each file's verdict.
# Usage: bench/app/same-snapshots.sh BUILD_A BUILD_B [FILE] [SECONDS]
#   BUILD_A, BUILD_B release builds; FILE (default the benchmarks' 1 GiB recording); SECONDS to let
#   each catch up (default 30).
set -euo pipefail
a=$(realpath "${1:?first build}")
b=$(realpath "${2:?second build}")
file=${3:-/tmp/rasterscope-bench-1g.plx}
wait_s=${4:-30}
if [ ! -s "$file" ]; then
  "$a/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --seed 1 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
for ch in 1 2 3 4 5 6 7 8; do args+=(--window "$ch:1"); done
for v in 0 1 2 3; do args+=(--analysis "$((v + 1)):1:$v/0xfffc,$((v + 4))/0"); done
"$a/tools/plxws/plxws" --out "$work/ws.plxws" "${args[@]}" --overview --overview-source "Analysis 1" >/dev/null

snap() {
  local build=$1 out=$2
  mkdir -p "$out"
  QT_QPA_PLATFORM=offscreen RASTERSCOPE_SNAPSHOT_DIR="$out" "$build/app/rasterscope" --lang en "$file" "$work/ws.plxws" \
    >"$out.log" 2>&1 &
  local pid=$!
  sleep "$wait_s"
  kill -USR1 "$pid"
  for _ in $(seq 100); do
    [ "$(find "$out" -type f | wc -l)" -ge 12 ] && break
    sleep 0.2
  done
  sleep 1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
snap "$a" "$work/a"
snap "$b" "$work/b"
status=0
count=0
for f in "$work/a"/*; do
  name=$(basename "$f")
  count=$((count + 1))
  if cmp -s "$f" "$work/b/$name"; then
    echo "same: $name ($(wc -c <"$f") bytes, $(grep -o '"total_read": *[0-9]*' "$f" | head -n 1))"
  else
    echo "DIFFERENT: $name"
    status=1
  fi
done
[ "$count" -gt 0 ] || { echo "no snapshots written"; cat "$work/a.log"; exit 1; }
[ "$(ls "$work/a" | wc -l)" -eq "$(ls "$work/b" | wc -l)" ] || { echo "not as many snapshots"; status=1; }
exit "$status"

#!/usr/bin/env bash
# The served analysis of one rig's session, measured: plxsim grows a recording of 128 channels
# (3 sorted units and the unsorted one each, 8 conditions) in real time, logging each append;
# plxserve follows it at --refresh-ms 100 with the unit table on the 8 conditions and 4 analysis
# items, and 10 subscribers read every message. Prints the latency from an append to the first
# units message that carries its newest record (p50, p95, max, after the first 5 s), whether a
# subscriber missed a message, plxserve's resident memory after 10 s and at the end, and the
# share of the time its refreshes took (reading, folding and publishing; plxserve --stats).
# Usage: bench/serve/latency.sh BUILD [SECONDS] [SUBSCRIBERS]   (defaults 60 and 10)
set -euo pipefail
build=$(realpath "${1:?build folder, e.g. build/release}")
seconds=${2:-60}
subscribers=${3:-10}
here=$(dirname "$(realpath "$0")")
python=/usr/bin/python3
work=$(mktemp -d)
[ -z "${KEEP:-}" ] || echo "kept: $work"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

conditions=()
for c in 0 1 2 3 4 5 6 7; do conditions+=(--cond "$((100 + c))/0"); done
"$build/tools/plxsim/plxsim" --out "$work/rec.plx" --channels 128 --units 3 --conditions 8 \
  --latency-ms 30:120 --duration "$((seconds + 5))" --flush-log "$work/flush.log" 2>/dev/null &
pids+=($!)
while [ ! -s "$work/flush.log" ]; do sleep 0.05; done
"$build/tools/plxserve/plxserve" "$work/rec.plx" "${conditions[@]}" --analysis 1:1 --analysis 2:1 \
  --analysis 3:1 --analysis 4:1 --refresh-ms 100 --zmq 'tcp://127.0.0.1:*' --stats \
  >"$work/serve.out" 2>"$work/serve.err" &
serve=$!
pids+=($serve)
while ! grep -q '^zmq ' "$work/serve.out"; do sleep 0.05; done
endpoint=$(awk '/^zmq /{print $2}' "$work/serve.out")
"$python" "$here/subscribers.py" "$endpoint" "$subscribers" "$((seconds + 30))" "$work/subs.json" &
subs=$!
pids+=($subs)
rss() { awk '/^VmRSS/{printf "%.1f", $2 / 1024}' "/proc/$serve/status"; }
sleep 10
early=$(rss)
sleep "$((seconds - 10))"
late=$(rss)
kill -TERM "$serve" "$subs"
wait "$serve" "$subs" || true
echo "served: $seconds s of a recording of 128 channels x 4 units, --refresh-ms 100, $subscribers subscribers"
"$python" "$here/report.py" "$work/flush.log" "$work/subs.json" 5
echo "resident memory of plxserve: $early MB after 10 s, $late MB at the end"
grep '^plxserve:' "$work/serve.err" || cat "$work/serve.err"

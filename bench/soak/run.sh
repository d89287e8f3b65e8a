#!/usr/bin/env bash
# The soak: plxsim grows a recording SPEED times faster than real time while rasterscope follows
# it under Xvfb with 32 viewer windows, 8 analysis windows (8 conditions each) and the unit overview
# (on the first analysis window's conditions) and writes its trace (RASTERSCOPE_TRACE). At the end rasterscope saves every window's numbers (SIGUSR1 with
# RASTERSCOPE_SNAPSHOT_DIR) and each is compared, trial by trial, with plxpeth on the finished
# file. bench/soak/report.py prints the figures; its last line is the summary.
# Usage: bench/soak/run.sh BUILD [MINUTES] [SPEED] [RASTERSCOPE OPTIONS...]
#   BUILD a release build; MINUTES (default 10, may be fractional) of wall time; SPEED (default 20).
# The environment may shrink it (the test suite's short run): SOAK_VIEWERS (32), SOAK_ANALYSIS (8),
# SOAK_CHANNELS (64), SOAK_OVERVIEW (1; 0 leaves it hidden), SOAK_KEEP=1 keeps the working folder;
# SOAK_SIM_ARGS adds plxsim options (bench/soak/day.sh: the firing rate of a whole day's rig).
set -euo pipefail
build=$(realpath "${1:?build folder, e.g. build/release}")
minutes=${2:-10}
speed=${3:-20}
shift $(($# < 3 ? $# : 3))
viewers=${SOAK_VIEWERS:-32}
analyses=${SOAK_ANALYSIS:-8}
channels=${SOAK_CHANNELS:-64}
overview=${SOAK_OVERVIEW:-1}
here=$(dirname "$(realpath "$0")")
for p in rasterscope plxsim plxpeth plxws; do
  [ -x "$build/tools/$p/$p" ] || [ -x "$build/app/$p" ] || { echo "soak: $p is not built in $build" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "soak: Xvfb is missing (scripts/setup installs it)" >&2; exit 2; }

work=$(mktemp -d /tmp/rasterscope-soak.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "${SOAK_KEEP:-0}" = 1 ]; then echo "soak: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
rec=$work/rec.plx

# The windows: viewers over channels and units, analysis windows of 8 conditions (strobes 100..107).
args=()
for ((i = 0; i < viewers; i++)); do args+=(--window "$((1 + (i * 2) % channels)):$((1 + i % 3))"); done
conds=100/0,101/0,102/0,103/0,104/0,105/0,106/0,107/0
for ((i = 0; i < analyses; i++)); do args+=(--analysis "$((2 + (i * 7) % channels)):$((1 + i % 3)):$conds"); done
# The overview docks on the right of the main window; the windows tile what it leaves.
width=1880
if [ "$overview" = 1 ]; then
  if ((analyses > 0)); then args+=(--overview-source "Analysis 1"); else args+=(--overview); fi
  width=1600
fi
total=$((viewers + analyses))
cols=$(awk -v n="$total" -v r="$width" 'BEGIN{c=int(sqrt(n*r/1040)); if (c*c<n*r/1040) c++; print (c<1?1:c)}')
rows=$(((total + cols - 1) / cols))
cellw=$((width / cols)); cellh=$((1040 / rows))
"$build/tools/plxws/plxws" --out "$work/layout.plxws" --columns "$cols" --cell "${cellw}x${cellh}" "${args[@]}" >/dev/null

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.05; done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || { echo "soak: Xvfb did not start" >&2; exit 1; }

"$build/tools/plxsim/plxsim" --out "$rec" --channels "$channels" --units 3 --conditions 8 --waveform-words 32 \
  --speed "$speed" --flush-log "$work/flushes.log" ${SOAK_SIM_ARGS:-} 2>/dev/null &
sim=$!
pids+=($sim)
for _ in $(seq 100); do [ -s "$rec" ] && break; sleep 0.05; done

mkdir "$work/snapshots"
# XDG_CONFIG_HOME: rasterscope keeps its place in the work folder's settings, not the user's.
DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" RASTERSCOPE_TRACE="$work/trace.log" RASTERSCOPE_SNAPSHOT_DIR="$work/snapshots" \
  "$build/app/rasterscope" -geometry 1920x1150+0+0 "$@" "$rec" "$work/layout.plxws" 2>"$work/rasterscope.err" &
app=$!
pids+=($app)
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app/status"; }
started=$(date +%s.%N)
sleep_until() { local left; left=$(awk -v s="$started" -v t="$1" -v n="$(date +%s.%N)" 'BEGIN{d=s+t-n; print (d>0?d:0)}'); sleep "$left"; }
alive() { kill -0 "$app" 2>/dev/null || { echo "soak: rasterscope ended early:" >&2; cat "$work/rasterscope.err" >&2; exit 1; }; }

seconds=$(awk -v m="$minutes" 'BEGIN{print m*60}')
first=$(awk -v s="$seconds" 'BEGIN{print (s>=120?60:s/2)}')
sleep_until "$first"; alive
rss1=$(rss)
sleep_until "$seconds"; alive
rss2=$(rss)
# The cache's disk use: the file rasterscope holds open with no name, beside the recording or
# in the temporary folder, read through its descriptor.
cache_kib=0
for fd in /proc/"$app"/fd/*; do
  target=$(readlink "$fd" 2>/dev/null || true)
  if [[ $target == *" (deleted)" ]] && [ -f "$fd" ]; then
    read -r cache_size blocks block_size < <(stat -L -c '%s %b %B' "$fd")
    cache_kib=$((blocks * block_size / 1024))
  fi
done
# The snapshot while the file still grows, then the recording ends.
snapshot_at=$(date +%s%3N)
kill -USR1 "$app"
for _ in $(seq 1200); do grep -q "rasterscope: saved\|unable to write" "$work/rasterscope.err" && break; sleep 0.1; done
grep -q "rasterscope: saved" "$work/rasterscope.err" || { echo "soak: no snapshot:" >&2; cat "$work/rasterscope.err" >&2; exit 1; }
kill -TERM "$sim"; wait "$sim" 2>/dev/null || true
kill -TERM "$app"; wait "$app" 2>/dev/null || true

echo "soak: recording $(($(stat -c %s "$rec") / 1048576)) MiB, cache file $((${cache_size:-0} / 1048576)) MiB ($((cache_kib / 1024)) MiB on disk)"
python3 "$here/report.py" --trace "$work/trace.log" --flushes "$work/flushes.log" --rss "$rss1" "$rss2" \
  --snapshots "$work/snapshots" --plxpeth "$build/tools/plxpeth/plxpeth" --file "$rec" \
  --snapshot-at "$snapshot_at"

#!/usr/bin/env bash
# scripts/demo without a display, on the programs of BUILD_DIR: it takes a free virtual display
# (here not :77, which another server holds), stops after --seconds with its screenshots, and
# removes its folder unless --keep keeps it. Usage: demoscript.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
held=""
cleanup() { [ -n "$held" ] && kill "$held" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "demoscript: $*"; cat "$work/out" 2>/dev/null; exit 1; }

# Display :77 taken, as a user's own server or another demo would hold it.
if [ ! -e /tmp/.X77-lock ]; then
  Xvfb :77 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  held=$!
  for _ in $(seq 100); do [ -e /tmp/.X77-lock ] && break; sleep 0.05; done
fi

# Each run: its arguments, and whether its folder stays.
for run in "--seconds 12 --keep|kept" "--seconds 4|removed"; do
  args=${run%|*} folder=${run#*|}
  start=$SECONDS
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$source_dir/scripts/demo" 5 --build "$build" $args \
    >"$work/out" 2>&1 </dev/null || fail "$args: status $?"
  took=$((SECONDS - start))
  seconds=$(sed 's/.*--seconds \([0-9]*\).*/\1/' <<<"$args")
  display=$(sed -n 's/^demo: no display here; running on the virtual display \(:[0-9]*\) .*/\1/p' "$work/out")
  [ -n "$display" ] || fail "$args: no virtual display named"
  [ "$display" != ":77" ] || fail "$args: took the display :77 that was in use"
  grep -qx "demo: stopped after $seconds s" "$work/out" || fail "$args: did not stop after $seconds s"
  [ "$took" -lt $((seconds + 60)) ] || fail "$args: took $took s"
  dir=$(sed -n 's/^demo: the recording grows in \(.*\)\/demo\.plx; close the viewer to stop\.$/\1/p' "$work/out")
  [ -n "$dir" ] || fail "$args: no folder named"
  if [ "$folder" = kept ]; then
    [ -s "$dir/demo.plx" ] && [ -s "$dir/truth.json" ] || fail "$args: the recording or its truth is gone"
    [ -s "$dir/screen-1.png" ] && [ -s "$dir/screen-last.png" ] || fail "$args: no screenshots in $dir"
    rm -rf "$dir"
  else
    [ ! -e "$dir" ] || fail "$args: $dir is still there"
  fi
  echo "demoscript: $args: display $display, stopped after $took s, folder $folder"
done

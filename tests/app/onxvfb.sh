#!/usr/bin/env bash
# Runs a Qt program on a virtual X server of its own: Xvfb picks a free display and names it
# once it is ready. Usage: onxvfb.sh COMMAND [ARGS...]
set -uo pipefail
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
  grep -q . "$dir/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$dir/display" 2>/dev/null)
[ -n "$display" ] || { echo "onxvfb: Xvfb did not start (scripts/setup installs it)"; exit 1; }
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$@"

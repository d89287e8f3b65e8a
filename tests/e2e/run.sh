#!/usr/bin/env bash
# End to end on a real X server: the demo's pieces (a growing simulated recording, a
# workspace of several windows) in rasterscope under Xvfb; keys sent with xdotool; the
# screenshot must show raster ticks and histogram bars. Usage: run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
# ImageMagick's own binaries, in case a plain `convert` on the path is something else.
IMPORT=$(command -v import-im6.q16 || command -v import || true)
CONVERT=$(command -v convert-im6.q16 || command -v convert || true)
for tool in Xvfb xdotool "$IMPORT" "$CONVERT"; do
  [ -n "$tool" ] && command -v "$tool" >/dev/null || { echo "e2e: Xvfb, xdotool or ImageMagick is missing (scripts/setup installs them)"; exit 1; }
done
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

# Trials every ~1 s of recording; the simulator runs four times faster than real time.
"$build/tools/plxsim/plxsim" --out "$dir/rec.plx" --channels 4 --units 2 --speed 4 --trial-ms 600 --iti-ms 300 \
  --peak 60 >/dev/null 2>&1 &
pids+=($!)
"$build/tools/plxws/plxws" --out "$dir/ws.plxws" --columns 2 --cell 560x300 --window 1:1 --window 1:2 --window 2:1 --window 3:1
unset QT_QPA_PLATFORM
"$build/app/rasterscope" "$dir/rec.plx" "$dir/ws.plxws" >"$dir/app.log" 2>&1 &
app=$!
pids+=($app)

win=""
for _ in $(seq 100); do
  win=$(xdotool search --name '^Rasterscope : ' 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "e2e: no main window titled 'Rasterscope : …'"; cat "$dir/app.log"; exit 1; }
xdotool windowsize "$win" 1200 860 windowmove "$win" 0 0
# Several refresh ticks: trials arrive and every window shows them.
sleep 9
# F4 opens a new viewer window through the main window's keys.
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key --window "$win" F4
sleep 3
"$IMPORT" -window root "$dir/shot.png"
kill -0 "$app" || { echo "e2e: rasterscope ended"; cat "$dir/app.log"; exit 1; }

count() { "$CONVERT" "$dir/shot.png" -fill white +opaque "$1" -fill black -opaque "$1" -format '%[fx:int(w*h*(1-mean))]' info:; }
black=$(count '#000000')
red=$(count '#FF0000')
echo "e2e: black pixels $black, red pixels $red"
mkdir -p "$build/e2e" && cp "$dir/shot.png" "$build/e2e/shot.png"
# Four windows of a 500-column raster with histogram bars, and the red axes of five windows.
[ "$black" -gt 4000 ] || { echo "e2e: too few black pixels: no raster ticks or bars"; exit 1; }
[ "$red" -gt 1500 ] || { echo "e2e: too few red pixels: no axes"; exit 1; }
echo "e2e: passed"

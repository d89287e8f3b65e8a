#!/usr/bin/env bash
# End to end on a real X server: the demo's pieces (a growing simulated recording, a
# workspace of several windows) in rasterscope under Xvfb; keys sent with xdotool; the main
# window's picture must come to show raster ticks, histogram bars and a window opened by F4,
# an analysis window opened by Ctrl+K must show its curve and band, and the file menu's 終了
# must end the program with status 0. Usage: run.sh BUILD_DIR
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
# rasterscope keeps its place in the settings of this folder, not in the user's own.
export XDG_CONFIG_HOME="$dir/config"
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

# The main window's picture (the last one kept for a look afterwards), and its pixels of one
# colour, in the whole picture or in a part WxH+X+Y.
mkdir -p "$build/e2e"
shoot() { "$IMPORT" -window "$win" "$dir/shot.png" && cp "$dir/shot.png" "$build/e2e/shot.png"; }
count() {
  "$CONVERT" "$dir/shot.png" ${2:+-crop "$2" +repage} ${3:+-fuzz "$3"} -fill white +opaque "$1" -fill black -opaque "$1" \
    -format '%[fx:int(w*h*(1-mean))]' info:
}
# Takes pictures until `$1` (an arithmetic test of $black and $red, counted in the part `$2`)
# holds; false at the deadline, 12 s after the window appeared for both waits together.
deadline=$((SECONDS + 12))
until_shown() {
  while :; do
    kill -0 "$app" 2>/dev/null || { echo "e2e: rasterscope ended"; cat "$dir/app.log"; exit 1; }
    shoot && black=$(count '#000000' "$2") && red=$(count '#FF0000' "$2") || { black=0 red=0; }
    (($1)) && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.3
  done
}

# Trials arrive at the refresh ticks, and the four windows of the workspace show them: raster
# ticks and histogram bars in black; in red the axes (some 700 pixels a window) and the strobed
# events of the trials, so more red than four windows' axes means trials are drawn.
until_shown 'black > 4000 && red > 4000' '' \
  || { echo "e2e: black pixels $black, red pixels $red: no raster ticks, bars or events"; exit 1; }
echo "e2e: four windows: black pixels $black, red pixels $red"
# F4 opens a new viewer window through the main window's keys, in the free band below the
# workspace's two rows of windows; it shows the trials at once.
band=1200x180+0+640
until_shown 'black == 0 && red == 0' "$band" || { echo "e2e: the band below the windows is not empty"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key --window "$win" F4
until_shown 'black > 1000 && red > 1000' "$band" \
  || { echo "e2e: black pixels $black, red pixels $red below the windows after F4: no new window with trials"; exit 1; }
echo "e2e: the new window: black pixels $black, red pixels $red"

# Ctrl+K opens an analysis window on the new window's trigger: its first condition's curve in
# its colour, and the SEM band around it, that colour at a fifth over white.
curve='#1F48B0' band_colour='#CED7EE'
shoot
[ "$(count "$curve" '' 2%)" -lt 50 ] || { echo "e2e: the analysis colours are on screen before Ctrl+K"; exit 1; }
xdotool key --window "$win" ctrl+k
deadline=$((SECONDS + 12))
while :; do
  shoot && lines=$(count "$curve" '' 2%) && bands=$(count "$band_colour" '' 3%) || { lines=0 bands=0; }
  ((lines > 200 && bands > 200)) && break
  [ "$SECONDS" -lt "$deadline" ] || { echo "e2e: curve pixels $lines, band pixels $bands: no analysis window with a curve and its band"; exit 1; }
  sleep 0.3
done
echo "e2e: the analysis window: curve pixels $lines, band pixels $bands"
# 終了 in the file menu ends the event loop, and the program with its status, 0.
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key alt+f
sleep 0.5
xdotool key x
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && { echo "e2e: rasterscope still runs after 終了"; exit 1; }
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { echo "e2e: rasterscope ended with status $status"; cat "$dir/app.log"; exit 1; }
echo "e2e: passed"

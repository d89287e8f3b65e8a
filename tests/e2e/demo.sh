#!/usr/bin/env bash
# The demo's workspace on a 1280 x 900 X server (Xvfb), opened as on a first start: rasterscope's
# layout report (RASTERSCOPE_LAYOUT) must list the four viewer windows, the two analysis windows
# and the overview with every column, and no fault (no window overlapping another or reaching
# behind the overview, no column hidden, cut off or narrower than its text). Then, once each
# condition has its trials, the analysis windows' numbers (SIGUSR1) must put every planted
# response's onset within the demo's tolerance of its latency. Usage: demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
IMPORT=$(command -v import-im6.q16 || command -v import || true)
for tool in Xvfb python3 "$IMPORT"; do
  [ -n "$tool" ] && command -v "$tool" >/dev/null || { echo "e2e demo: Xvfb, python3 or ImageMagick is missing (scripts/setup installs them)"; exit 1; }
done
dir=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q . "$dir/display" 2>/dev/null && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$dir/display")"
unset QT_QPA_PLATFORM

. "$source_dir/scripts/demo-workspace"
# Twelve times real time: the trials of the demo's minute in some fifteen seconds.
demo_start "$build" "$dir" 11 12
pids+=("$demo_sim_pid")
mkdir -p "$dir/numbers"
XDG_CONFIG_HOME="$dir/config" RASTERSCOPE_LAYOUT="$dir/layout.txt" RASTERSCOPE_SNAPSHOT_DIR="$dir/numbers" \
  "$build/app/rasterscope" "$dir/demo.plx" "$dir/demo.plxws" >"$dir/app.log" 2>&1 &
app=$!
pids+=($app)
alive() { kill -0 "$app" 2>/dev/null || { echo "e2e demo: rasterscope ended"; cat "$dir/app.log"; exit 1; }; }

# The report after a read that brought every unit of the six channels (units 0 to 2).
for _ in $(seq 300); do
  alive
  grep -qx 'rows 18' "$dir/layout.txt" 2>/dev/null && break
  sleep 0.1
done
report=$(cat "$dir/layout.txt" 2>/dev/null || true)
mkdir -p "$build/e2e"
"$IMPORT" -window root "$build/e2e/demo.png" 2>/dev/null || true
for line in 'viewers 4' 'analysis 2' 'overview shown' 'columns 15 of 15' 'rows 18'; do
  grep -qx "$line" <<<"$report" || { echo "e2e demo: the layout report lacks '$line':"; echo "$report"; exit 1; }
done
if grep -q '^fault ' <<<"$report"; then
  echo "e2e demo: the demo's layout has faults:"
  echo "$report"
  exit 1
fi
echo "e2e demo: six windows and the overview's 13 columns, nothing overlapping or behind the overview"

# The onsets of the planted responses against their latencies, from the latest snapshot.
cat >"$dir/onsets.py" <<'EOF'
import glob, json, sys
planted = {}
for line in open(sys.argv[2]):
    ch, unit, *pairs = line.split()
    for pair in pairs:
        value, latency = pair.split(":")
        planted[(int(ch), int(unit), int(value))] = None if latency == "-" else int(latency)
tolerance, checked, wrong = int(sys.argv[3]), 0, []
for f in glob.glob(sys.argv[1] + "/*.json"):
    window = json.load(open(f))
    if "conditions" not in window:
        continue
    for c in window["conditions"]:
        latency = planted.get((window["channel"], window["unit"], c["value"]))
        if latency is None:
            continue
        checked += 1
        if c["onset_ms"] is None or abs(c["onset_ms"] - latency) > tolerance:
            wrong.append(f'ch{window["channel"]} unit {window["unit"]} condition {c["value"]}: planted {latency} ms, '
                         f'onset {c["onset_ms"]} after {c["trials"]} trials')
print(f"e2e demo: {checked} planted responses in the analysis windows, {len(wrong)} onsets off by more than {tolerance} ms")
for w in wrong:
    print("  " + w)
sys.exit(1 if wrong or checked == 0 else 0)
EOF

# Each condition's trials: some 40 at the demo's minute. A snapshot a second from then on, until
# every planted onset lies within the tolerance. The recording is drawn afresh at each run, and
# an onset found from few trials may still be off; more trials bring it in.
enough=""
matched=""
for _ in $(seq 90); do
  alive
  saved=$(grep -c 'rasterscope: saved' "$dir/app.log" || true)
  kill -USR1 "$app"
  for _ in $(seq 100); do
    [ "$(grep -c 'rasterscope: saved' "$dir/app.log" || true)" -gt "$saved" ] && break
    sleep 0.05
  done
  if python3 - "$dir/numbers" 40 <<'EOF'
import glob, json, sys
counts = [c["trials"] for f in glob.glob(sys.argv[1] + "/*.json") for c in json.load(open(f)).get("conditions", [])]
sys.exit(0 if counts and min(counts) >= int(sys.argv[2]) else 1)
EOF
  then
    enough=yes
    if python3 "$dir/onsets.py" "$dir/numbers" "$dir/planted.txt" "$demo_tolerance_ms" >"$dir/onsets.txt"; then
      matched=yes
      break
    fi
  fi
  sleep 1
done
[ -n "$enough" ] || { echo "e2e demo: the analysis windows did not reach 40 trials a condition"; cat "$dir/app.log"; exit 1; }
cat "$dir/onsets.txt"
if [ -n "$matched" ]; then
  echo "e2e demo: passed"
else
  # Kept for a look: plxpeth --until-record TOTAL_READ --from-record COUNT_FROM gives the same numbers.
  rm -rf "$build/e2e/demo-numbers" && cp -r "$dir/numbers" "$build/e2e/demo-numbers" && cp "$dir/demo.plx" "$build/e2e/"
  exit 1
fi

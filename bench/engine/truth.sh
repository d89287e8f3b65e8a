#!/usr/bin/env bash
# How well the response analysis finds the responses plxsim plants, per unit (one engine each)
# and in the unit overview (one engine for every unit): responses found, others flagged, and
# latencies within one bin, which both must print alike; the response test's onsets, q-values
# and false discoveries. Then its calibration: recordings with nothing planted, three seeds.
# Then each recording watched as it grew, every pair looked at after each of its trials: the test
# valid at every look against the Wilcoxon, power, trials still needed, the table's marks.
# Usage: bench/engine/truth.sh BUILD_DIR [BIN_MS]   (BUILD_DIR: a release build)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
bin=${2:-10}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/tools/plxsim/plxsim" --out "$dir/rec.plx" --now --duration 1800 --channels 16 --units 3 --conditions 8 \
  --latency-ms 40:200 --truth "$dir/truth.json" --waveform-words 0 --seed 7 >/dev/null
"$build/bench/engine/analysis_truth" "$dir/rec.plx" "$dir/truth.json" "$bin"
"$build/bench/engine/analysis_truth" "$dir/rec.plx" "$dir/truth.json" "$bin" --overview
echo "planted, watched:"
"$build/bench/engine/analysis_truth" "$dir/rec.plx" "$dir/truth.json" "$bin" --watched
for seed in 1 2 3; do
  echo "nothing planted, seed $seed:"
  "$build/tools/plxsim/plxsim" --out "$dir/null.plx" --now --duration 1800 --channels 16 --units 4 --conditions 8 \
    --latency-ms 40:200 --responsive-share 0 --truth "$dir/null.json" --waveform-words 0 --seed "$seed" >/dev/null
  "$build/bench/engine/analysis_truth" "$dir/null.plx" "$dir/null.json" "$bin" --overview | tail -2
  "$build/bench/engine/analysis_truth" "$dir/null.plx" "$dir/null.json" "$bin" --watched
done

#!/usr/bin/env bash
# A whole day's recording: the soak (run.sh) on an 8-hour recording of a 128-channel rig
# (3 sorted units and the unsorted one a channel at 8 Hz: about 5 500 stored records a second, 32-word
# waveforms: past 10 GiB, so that file offsets pass 4 GiB while followed) replayed in an hour
# (SPEED 8), refreshed every 200 ms, with 32 viewer windows, 8 analysis windows and the
# overview. Ends with the soak's line. Goals: p95 latency <= 300 ms, longest stall <= 100 ms,
# memory growth <= 50 MB from the first minute to the last, 0 mismatched trials.
# Usage: bench/soak/day.sh BUILD [MINUTES] [SPEED]   (defaults 60 and 8; a short form: 2)
set -euo pipefail
build=${1:?build folder, e.g. build/release}
minutes=${2:-60}
speed=${3:-8}
here=$(dirname "$(realpath "$0")")
SOAK_CHANNELS=128 SOAK_VIEWERS=32 SOAK_ANALYSIS=8 SOAK_OVERVIEW=1 SOAK_SIM_ARGS="--rate 8" \
  exec "$here/run.sh" "$build" "$minutes" "$speed" --refresh-ms 200

#!/usr/bin/env bash
# rasterscope with 16 windows: one refresh of a busy recording, and the catch-up on a 1 GiB
# recording written just before (eight conditions), against `cat FILE > /dev/null` and a
# one-thread memory read of the same size in the same run, unpinned and pinned with taskset.
# Usage: bench/app/run.sh BUILD_DIR [--before BUILD_DIR] [--file FILE] [--cpus "all 0-1 0"] [--runs 5]
#   (BUILD_DIR: a release build; the options are bench/lib.sh's)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_options "$@"
"$build/bench/app/bench_shell" tick 2>/dev/null
bench_recording 1G
# The catch-up times itself, from the recording opened to every window drawn.
bench_add_reported "catch-up, 16 windows" "<= 3" @BUILD@/bench/app/bench_shell catchup "$file"
bench_run

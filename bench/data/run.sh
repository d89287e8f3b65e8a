#!/usr/bin/env bash
# One pass and the store's catch-up over a 1 GiB simulated recording written just before
# (eight conditions), against `cat FILE > /dev/null` and a one-thread memory read of the same
# size in the same run (all from the page cache), unpinned and pinned with taskset.
# Usage: bench/data/run.sh BUILD_DIR [--before BUILD_DIR] [--file FILE] [--cpus "all 0-1 0"] [--runs 5]
#   (BUILD_DIR: a release build; the options are bench/lib.sh's)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_options "$@"
bench_recording 1G
# Each times itself: the catch-up without deleting the cache file when the store closes.
bench_add_reported "pass" ">= 1.0" @BUILD@/bench/data/bench_data "$file" pass
bench_add_reported "catch-up" "<= 1.5" @BUILD@/bench/data/bench_data "$file" store
bench_run
bench_memory

#!/usr/bin/env bash
# plxpeth's JSON of one channel and unit, its analysis of eight conditions, and its table of
# every unit over the same eight conditions, from a 1 GiB simulated recording written just
# before (conditions strobed as 100 to 107), against `cat FILE > /dev/null` and a one-thread
# memory read of the same size in the same run (page cache warm), unpinned and pinned.
# Usage: bench/tools/plxpeth.sh BUILD_DIR [--before BUILD_DIR] [--file FILE] [--cpus "all 0-1 0"] [--runs 5]
#   (BUILD_DIR: a release build; the options are bench/lib.sh's)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
bench_options "$@"
bench_recording 1G
conds=()
for v in 100 101 102 103 104 105 106 107; do conds+=(--cond "$v/0"); done
bench_add "plxpeth json" "<= 1.2" @BUILD@/tools/plxpeth/plxpeth "$file" --channel 1 --unit 1 --format json
bench_add "plxpeth --cond x8" "<= 1.5" @BUILD@/tools/plxpeth/plxpeth "$file" --channel 1 --unit 1 "${conds[@]}"
bench_add "plxpeth --units --cond x8" "<= 2" @BUILD@/tools/plxpeth/plxpeth "$file" --units "${conds[@]}"
bench_run
bench_memory

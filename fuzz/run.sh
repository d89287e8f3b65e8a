#!/usr/bin/env bash
# Runs the fuzzers of a fuzz build, each for SECONDS from a copy of its seed corpus
# (fuzz/corpus/<fuzzer>, never written to) with its dictionary (fuzz/<fuzzer>.dict) where one
# exists, and prints per fuzzer one line: inputs run, the coverage reached (edges and
# features of libFuzzer's last status line), corpus size and findings (crash, leak, timeout
# and out-of-memory inputs, kept in OUT). Exits non-zero when a fuzzer finds anything.
# Usage: fuzz/run.sh BUILD SECONDS [OUT [FUZZER...]]
#   BUILD    a build of the fuzz preset (cmake --preset fuzz; cmake --build --preset fuzz)
#   OUT      where each fuzzer's corpus, log and findings go (default: a temporary folder,
#            removed at the end unless something was found)
#   FUZZER   only these (default: every fuzz_* of the build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
build=$1 seconds=$2
out=${3:-}
shift $(($# < 3 ? $# : 3))
keep=1
if [ -z "$out" ]; then
  out=$(mktemp -d)
  keep=0
fi
fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] && fuzzers+=("$(basename "$f")")
  done
fi

# The fuzzers run side by side, as many at once as there are cores: each is one process, so
# each still gets its SECONDS of a core; the lines are printed in order once all are done.
run_one() {
  local name=$1 dir=$out/$1 status=0
  local dict=()
  [ -f "$root/fuzz/$name.dict" ] && dict=("-dict=$root/fuzz/$name.dict")
  "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/" "${dict[@]}" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}
cores=$(nproc)
running=0
for name in "${fuzzers[@]}"; do
  dir=$out/$name
  mkdir -p "$dir/corpus" "$dir/findings"
  [ -d "$root/fuzz/corpus/$name" ] && cp -R "$root/fuzz/corpus/$name/." "$dir/corpus/"
  if [ "$running" -ge "$cores" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

found=0
for name in "${fuzzers[@]}"; do
  dir=$out/$name
  status=$(cat "$dir/status" 2>/dev/null || echo 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$dir/log" | tail -n 1 || true)
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  findings=$(find "$dir/findings" -type f | wc -l)
  echo "$name: ${seconds} s, ${inputs:-?} inputs, cov $(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")," \
    "ft $(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last"), corpus $(find "$dir/corpus" -type f | wc -l) files," \
    "findings $findings"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    found=1
    tail -n 40 "$dir/log"
    echo "$name: the inputs are in $dir/findings"
  fi
done
if [ "$keep" -eq 0 ] && [ "$found" -eq 0 ]; then
  rm -rf "$out"
fi
exit $found

#!/usr/bin/env bash
# The long fuzzing run: every fuzzer of a fuzz build for HOURS hours (a fraction is fine), all
# at once, each from a copy of its seed corpus. Each prints its line of fuzz/run.sh (inputs,
# coverage edges and features, corpus, findings) at the end; corpora, logs and findings stay
# in OUT. Takes one core per fuzzer.
# Usage: fuzz/run-long.sh BUILD HOURS [OUT]
#   e.g.  cmake --preset fuzz && cmake --build --preset fuzz --target fuzz_all
#         fuzz/run-long.sh build/fuzz 1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n '2,8p' "$0" >&2; exit 2; }
build=$1
seconds=$(awk -v h="$2" 'BEGIN { s = int(h * 3600); if (s < 1) exit 1; print s }') || {
  echo "run-long.sh: HOURS must be a positive number" >&2
  exit 2
}
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/rasterscope-fuzz-XXXXXX")}
mkdir -p "$out"
echo "fuzzing for $seconds s each; corpora, logs and findings in $out"
pids=()
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  "$here/run.sh" "$build" "$seconds" "$out" "$name" >"$out/$name.summary" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
cat "$out"/*.summary
exit $status

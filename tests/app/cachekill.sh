#!/usr/bin/env bash
# rasterscope killed outright (SIGKILL, which no handler sees) while it follows a recording
# leaves no cache file beside it, and a second start, killed too, adds none. The cache is
# known to be open when /proc shows a descriptor of the program on a file of the recording's
# folder other than the recording.
# Usage: cachekill.sh RASTERSCOPE PLXSIM
set -u
rasterscope=$1 plxsim=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$plxsim" --out "$dir/rec.plx" --now --duration 30 --seed 7 >/dev/null || exit 1
fail=0

# The folder's names, one a line.
names() { (cd "$dir" && ls -A); }

# Starts rasterscope on the recording, waits until it holds its cache, then kills it.
run_and_kill() { # which
  QT_QPA_PLATFORM=offscreen "$rasterscope" "$dir/rec.plx" >"$dir.out" 2>&1 &
  local pid=$! held=0
  for _ in $(seq 1 200); do
    for fd in /proc/$pid/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      case $target in "$dir/rec.plx") ;; "$dir"/*) held=1 ;; esac
    done
    [ $held -eq 1 ] && break
    sleep 0.05
  done
  if [ $held -eq 0 ]; then
    echo "$1: no cache file of the recording's folder open after 10 s"
    cat "$dir.out"
    fail=1
  fi
  [ "$(names)" = rec.plx ] || { echo "$1: the folder shows more than the recording while it runs:"; names; fail=1; }
  kill -KILL $pid
  wait $pid 2>/dev/null
  [ "$(names)" = rec.plx ] || { echo "$1: left behind after SIGKILL:"; names; fail=1; }
}

run_and_kill "first start"
run_and_kill "second start"
rm -f "$dir.out"
exit $fail

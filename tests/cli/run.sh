#!/usr/bin/env bash
# Runs a GUI program's command line with no display in the environment and checks its exit
# status and what it writes: a pattern (grep -E) that a line of standard output or standard
# error must match, or an empty pattern for a stream that must stay empty.
# Usage: run.sh STATUS OUT_PATTERN ERR_PATTERN PLATFORM PROGRAM [ARGS...]
# PLATFORM goes to QT_QPA_PLATFORM; empty leaves Qt's default, which fails without a display.
set -u
status=$1 outp=$2 errp=$3 platform=$4
shift 4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" "$@" >"$dir/out" 2>"$dir/err"
rc=$?
fail=0
[ "$rc" -eq "$status" ] || { echo "exit status $rc, expected $status"; fail=1; }
check() { # name file pattern
  if [ -z "$3" ]; then
    [ ! -s "$2" ] && return
    echo "$1 is not empty:"
  else
    grep -qE -- "$3" "$2" && return
    echo "no line of $1 matches $3:"
  fi
  cat "$2"
  fail=1
}
check "standard output" "$dir/out" "$outp"
check "standard error" "$dir/err" "$errp"
exit $fail

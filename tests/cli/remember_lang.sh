#!/usr/bin/env bash
# A --lang given is kept in the program's settings at start, and a command line the program
# refuses keeps nothing. Usage: remember_lang.sh PROGRAM SETTINGS_NAME
set -u
program=$1 name=$2
dir=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
conf="$dir/config/Rasterscope/$name.conf"
export XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY RASTERSCOPE_LANG

"$program" --lang en --bogus >/dev/null 2>&1
[ ! -e "$conf" ] || ! grep -q '^language=' "$conf" || { echo "a refused command line kept its language:"; cat "$conf"; exit 1; }

for lang in en ja; do
  "$program" --lang "$lang" >"$dir/log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do grep -qx "language=$lang" "$conf" 2>/dev/null && break; sleep 0.05; done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
  grep -qx "language=$lang" "$conf" 2>/dev/null || { echo "--lang $lang was not kept in $conf:"; cat "$conf" "$dir/log" 2>/dev/null; exit 1; }
done
echo "remember_lang: $name keeps --lang"

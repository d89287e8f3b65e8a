#!/usr/bin/env bash
# Writes a bash completion for a command-line tool from its own --help, so that the options it
# completes are the ones the tool takes: an option after a dash, else the shell's file names.
# Usage: completion.sh PROGRAM NAME OUTPUT
set -euo pipefail
program=$1 name=$2 output=$3
# The option column of the help: lines that start with a dash after the indent, e.g.
# "  -h,--help  ..." or "  --out FILE.plx  ...".
options=$("$program" --help | awk '/^ +-/ { n = split($1, o, ","); for (i = 1; i <= n; ++i) print o[i] }' | sort -u)
if [ -z "$options" ]; then
  echo "completion.sh: $program --help lists no option" >&2
  exit 1
fi
function=_${name//-/_}_options
{
  echo "# bash completion for $name, made from its --help"
  echo "$function() {"
  echo '    local cur=${COMP_WORDS[COMP_CWORD]}'
  echo '    [[ $cur == -* ]] || return 0'
  echo "    mapfile -t COMPREPLY < <(compgen -W '$(echo $options)' -- \"\$cur\")"
  echo "}"
  echo "complete -o default -F $function $name"
} >"$output.tmp"
mv "$output.tmp" "$output"

#!/usr/bin/env bash
# Two builds' plxpeth outputs of every mode on one recording, byte for byte (cmp): JSON, CSV and
# pictures of a window, the analysis of eight conditions, the unit table, every record. A PDF
# is compared without its creation time, which differs from one second to the next.
# Usage: bench/tools/same-outputs.sh OLD_BUILD NEW_BUILD [FILE]   (FILE: written by NEW's plxsim
# when not given, 1 GiB with eight conditions strobed as 100 to 107)
set -euo pipefail
old=${1:?old build}
new=${2:?new build}
file=${3:-}
out=$(mktemp -d "${TMPDIR:-/tmp}/rasterscope-same-XXXXXX")
trap 'rm -rf "$out"' EXIT
if [ -z "$file" ]; then
  file=$out/rec.plx
  "$new/tools/plxsim/plxsim" --out "$file" --now --size 1G --channels 32 --units 3 --conditions 8 --seed 1 >/dev/null
fi
conds=()
for v in 100 101 102 103 104 105 106 107; do conds+=(--cond "$v/0"); done
modes=(
  "json|--channel 1 --unit 1 --format json"
  "csv|--channel 2 --unit 3 --format csv"
  "svg|--channel 1 --unit 1 --format svg"
  "png|--channel 1 --unit 2 --format png"
  "pdf|--channel 3 --unit 1 --format pdf"
  "until|--channel 1 --unit 1 --until-record 5000000 --format json"
  "cond|--channel 1 --unit 1 ${conds[*]}"
  "cond-csv|--channel 4 --unit 2 ${conds[*]} --format csv"
  "cond-svg|--channel 1 --unit 1 ${conds[*]} --format svg"
  "cond-from|--channel 1 --unit 1 ${conds[*]} --from-record 3000000"
  "units|--units"
  "units-cond|--units ${conds[*]}"
  "units-csv|--units ${conds[*]} --format csv"
  "records|--records"
)
differ=0
for m in "${modes[@]}"; do
  name=${m%%|*}
  read -r -a args <<<"${m#*|}"
  "$old/tools/plxpeth/plxpeth" "$file" "${args[@]}" >"$out/old-$name"
  "$new/tools/plxpeth/plxpeth" "$file" "${args[@]}" >"$out/new-$name"
  if [ "$name" = pdf ]; then # the one byte that differs between runs: the second it was made
    sed -i 's|^/CreationDate (D:[0-9]*Z)$|/CreationDate|' "$out/old-$name" "$out/new-$name"
  fi
  if cmp -s "$out/old-$name" "$out/new-$name"; then
    printf 'same     %-10s %12s bytes  plxpeth %s\n' "$name" "$(stat -c %s "$out/new-$name")" "${m#*|}" | cut -c1-120
  else
    printf 'DIFFERS  %-10s plxpeth %s\n' "$name" "${m#*|}"
    differ=1
  fi
  rm -f "$out/old-$name" "$out/new-$name"
done
exit $differ

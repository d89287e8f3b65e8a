#!/usr/bin/env bash
# Writes the fuzzers' seed corpora kept in the repository (fuzz/corpus/<fuzzer>/) from the
# project's own writers: make_seeds for the store's, plxws for the workspace reader's,
# make_engine_seeds for the engines'. Run it after a change to a format or to the seeds, and
# commit what it writes. Every file of the store's and the workspace reader's starts with the
# byte that tells its fuzzer which form it has (odd: the file as it stands).
# Usage: fuzz/make-corpus.sh [BUILD]   (default build/fuzz, made by cmake --preset fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
cmake --build "$build" --target make_seeds make_engine_seeds plxws >/dev/null

store=fuzz/corpus/fuzz_store
ws=fuzz/corpus/fuzz_workspace
engines=fuzz/corpus/fuzz_engines
rm -rf "$store" "$ws" "$engines"
mkdir -p "$store" "$ws" "$engines"
"$build/fuzz/make_seeds" "$store"
"$build/fuzz/make_engine_seeds" "$engines"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
workspace() { # name plxws-arguments...
  local name=$1
  shift
  "$build/tools/plxws/plxws" --out "$tmp/$name.plxws" "$@" >/dev/null
  { printf '\001'; cat "$tmp/$name.plxws"; } >"$ws/$name"
}
workspace one --window 1:1
workspace grid --window 1:1 --window 2:0:"V1 細胞" --window 3:2 --window 4:1 --columns 2
workspace titles --window 128:4:"ｶﾅ 全角タイトル ①" --window 7:3:"" --cell 900x50 --columns 1
# With the extension chunk: analysis windows, and the unit overview on its own conditions or on a window's.
workspace analysis --window 1:1 --analysis 2:0:1/0,0x10/0xF:"左, 右" --analysis 128:4:4294967295/0
workspace overview --window 3:2 --analysis 5:1:100/0,101/0,102/0:"解析 A" --overview-source "解析 A"
workspace overview-own --analysis 1:0:0/0 --overview
# Damaged files: cut short, and the extension's JSON with a value of the wrong kind and a
# broken bracket (same lengths, so the chunk's length still holds).
head -c 700 "$ws/grid" >"$ws/cut"
sed 's/"shown":true/"shown":null/' "$ws/overview" >"$ws/overview-wrong-kind"
sed 's/"analysis_windows":\[/"analysis_windows":{/' "$ws/analysis" >"$ws/analysis-broken"
# Values out of range or of an unknown name, each in a file of its own.
sed 's/"area":"right"/"area":"rigXt"/' "$ws/overview" >"$ws/overview-unknown-area"
sed 's/"bin":10/"bin":-1/' "$ws/analysis" >"$ws/analysis-bad-bin"
sed 's/"state":"normal"/"state":"norman"/' "$ws/analysis" >"$ws/analysis-unknown-state"
sed 's/"color":\([0-9]\)[0-9]\([0-9]*\)/"color":"\2"/' "$ws/analysis" >"$ws/analysis-color-text"
# The fuzzer's other form: a workspace built from the bytes after the first, then edits.
printf '\000\004\005AB\001\000\012\002\007\001\003\005\000\000\001\040\001\377\001' >"$ws/built-and-edited"
printf '\000\001\000\000\000\001\001\000\000\000' >"$ws/built-one"

echo "fuzz_store: $(ls "$store" | wc -l) seeds, fuzz_workspace: $(ls "$ws" | wc -l) seeds," \
  "fuzz_engines: $(ls "$engines" | wc -l) seeds"

#!/usr/bin/env bash
# Each rule of check.sh refuses a breach planted in a copy of the sources: a view holding an
# engine, a Qt Widgets header or library in the session or the served session, the served
# session on a window or the session on it, a global store, a single count queue, the Python
# module standing on plxpeth. The copy must pass before each plant.
# Usage: planted.sh SOURCE_DIR
set -uo pipefail
src=$(realpath "${1:?source folder}")
check=$src/tests/layering/check.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folders=(data engine session serve workspace windows windowmap app clock tools python tests bench fuzz)
fail=0
fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  for f in "${folders[@]}"; do cp -r "$src/$f" "$work/tree/$f"; done
}
# plant NAME FILE LINE EXPECTED: appends LINE to FILE in a fresh copy; check.sh must fail and
# print EXPECTED.
plant() {
  local name=$1 file=$2 line=$3 expected=$4 out
  fresh
  if ! out=$("$check" "$work/tree" 2>&1); then
    echo "$name: the copy fails before the plant:"
    echo "$out"
    fail=1
    return
  fi
  printf '%s\n' "$line" >>"$work/tree/$file"
  if out=$("$check" "$work/tree" 2>&1); then
    echo "$name: not refused"
    fail=1
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "$name: refused, but not as expected ($expected):"
    echo "$out"
    fail=1
  else
    echo "$name: refused"
  fi
}
plant "engine held by a view" windows/viewerwin.h $'class TPlanted {\n    TRasterViewer Engine;\n};' \
  "a view or the shell holds an engine"
plant "engine held by the shell" app/mdiclient.h $'class TPlanted {\n    std::unique_ptr<TAnalysisEngine> Engine;\n};' \
  "a view or the shell holds an engine"
plant "Qt Widgets header in the session" session/session.cpp '#include <QWidget>' \
  "a Qt header beyond QtCore in the session"
plant "Qt Widgets linked by the session" session/CMakeLists.txt 'target_link_libraries(session PUBLIC Qt6::Widgets)' \
  "the session links more of Qt than QtCore"
plant "Qt Widgets header in the served session" serve/servehub.cpp '#include <QWidget>' \
  "a Qt header beyond QtCore and the network in the served session"
plant "Qt Gui linked by the served session" serve/CMakeLists.txt 'target_link_libraries(serve PUBLIC Qt6::Gui)' \
  "the served session links Qt's widgets or painting"
plant "the served session on a window" serve/servedsession.cpp '#include "analysiswin.h"' "the serve layer includes"
plant "the session on the served session" session/session.cpp '#include "servehub.h"' "the session layer includes"
plant "a global store" windows/viewerwin.cpp 'TPlxData Planted;' "global store"
plant "a single count queue" windows/analysiswin.cpp 'void Planted() { TCountQueue::Instance().CancelAll(); }' \
  "the count queue as a single instance"
plant "Python on plxpeth's sources" python/src/module.cpp '#include "workspacedump.h"' "the python layer includes"
plant "Python linking plxpeth" python/CMakeLists.txt 'target_link_libraries(_rasterscope PRIVATE plxpeth_core)' \
  "the Python module links a tool"
exit $fail

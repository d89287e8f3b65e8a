#!/usr/bin/env bash
# Checks the layering the README draws: which folder may include which, that no store is a
# global and no two parts of the data layer include each other, that the engine makes no system call, and
# that the shell knows its windows only as picture windows and keeps one class to a file pair.
# Usage: check.sh SOURCE_DIR. Prints every breach and exits 1 if there is one.
set -uo pipefail
cd "${1:?source folder}" || exit 2
breaches=0
breach() { printf '%s\n' "$*"; breaches=$((breaches + 1)); }

headers_of() { find "$@" -name '*.h' -printf '%f\n' 2>/dev/null | sort -u; }
sources_of() { find "$@" \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort; }

# A layer includes no header of the layers to its right.
check_includes() {
  local layer=$1; shift
  check_includes_in "$layer" "$(sources_of "$layer")" "$@"
}
# The same for a layer given by its sources.
check_includes_in() {
  local layer=$1 sources=$2; shift 2
  [ -n "$sources" ] || return 0
  # One pass over the sources (a grep per header took most of the check's time).
  grep -n -E '#include ["<][^">]*[">]' $sources 2>/dev/null |
    awk -v layer="$layer" -v headers="$(headers_of "$@")" '
      BEGIN { n = split(headers, h, "\n"); for (i = 1; i <= n; i++) if (h[i] != "") forbidden[h[i]] = 1 }
      {
        rest = $0
        while (match(rest, /#include ["<][^">]*[">]/)) {
          name = substr(rest, RSTART + 10, RLENGTH - 11)
          if (name in forbidden) print "layering: " $0 " (the " layer " layer includes " name ")"
          rest = substr(rest, RSTART + RLENGTH)
        }
      }'
}
# The engine and the workspace format stand side by side on the display parameters; the
# format's extension (analysis windows, the unit overview) stands on the engine, and the object
# stream carries its chunk as bytes without reading it.
engine_only=$(find engine -path engine/params -prune -o -name '*.h' -printf 'engine/%P\n' | grep -v '^engine/$')
stream_sources=$(find workspace -path workspace/extension -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
# The clock stands on the data layer and shares four pieces of the windows.
windows_unshared=$(find windows -name '*.h' ! -name errorreport.h ! -name prompts.h ! -name language.h ! -name nodisplay.h)
out=$(
  check_includes data engine workspace nwb session serve windows windowmap app clock tools
  check_includes engine workspace nwb session serve windows windowmap app clock tools
  check_includes_in workspace "$stream_sources" $engine_only workspace/extension nwb session serve windows windowmap app clock tools
  check_includes workspace/extension nwb session serve windows windowmap app clock tools
  check_includes nwb workspace session serve windows windowmap app clock tools
  check_includes session serve windows windowmap app clock tools
  check_includes serve windows windowmap app clock tools
  check_includes windows windowmap app clock tools
  check_includes windowmap app clock tools
  check_includes clock engine workspace session $windows_unshared windowmap app tools
  check_includes_in python "$(sources_of python)" tools/plxpeth
)
[ -n "$out" ] && while IFS= read -r l; do breach "$l"; done <<<"$out"

# The extension's JSON lives beside the format it extends, not in the engine it reads settings of.
while IFS= read -r f; do breach "the workspace extension outside workspace/extension: $f"; done < <(
  find data engine windows windowmap app clock tools -name 'analysisstate.*')

# No Qt below the windows.
while IFS= read -r hit; do breach "qt below the windows: $hit"; done < <(grep -n -E '#include <Q' $(sources_of data engine workspace nwb))

# No global store: every store is an object of the code that uses it (rasterscope's main owns
# the program's), not one at namespace scope, a static, or an extern, held by value, by pointer
# or in a wrapper. Namespace scope is unindented (NamespaceIndentation: None); held by pointer,
# reference or in a wrapper, a declaration ending in `(` declares a function instead.
by_value='(const[[:space:]]+)?(::)?TPlxData[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*([;={[(]|$)'
held='(const[[:space:]]+)?([A-Za-z_:]+<[[:space:]]*)?(::)?TPlxData[[:space:]]*>?[[:space:]*&]*[A-Za-z_][A-Za-z0-9_]*[[:space:]]*([;={[]|$)'
scope='^((static|inline|extern|thread_local|constinit)[[:space:]]+)*'
static='^[[:space:]]+((inline|thread_local|constinit)[[:space:]]+)*static[[:space:]]+((inline|thread_local|constinit)[[:space:]]+)*'
while IFS= read -r hit; do breach "a global store: $hit"; done < <(grep -n -E \
  "$scope$by_value|$scope$held|$static$by_value|$static$held" \
  $(sources_of data engine workspace nwb windows windowmap tools tests bench fuzz app clock python))

# No include circle in the data layer: no two of its file pairs include each other's headers.
while IFS= read -r circle; do breach "an include circle in data/: $circle"; done < <(
  grep -H -E '^#include "[^"]+"' $(sources_of data) | awk '
    {
      file = $0; sub(/:.*/, "", file)
      from = file; sub(/^.*\//, "", from); sub(/\.[^.]*$/, "", from)
      name = $0; sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
      to = name; sub(/\.[^.]*$/, "", to)
      if (to != from) edge[from SUBSEP to] = file " includes " name
    }
    END {
      for (k in edge) {
        split(k, p, SUBSEP)
        if (p[1] < p[2] && ((p[2] SUBSEP p[1]) in edge)) print edge[k] " and " edge[p[2] SUBSEP p[1]]
      }
    }' | sort)

# The shell knows its windows as picture windows: it casts to no kind of window (nor to the
# picture window: the windows layer answers which windows an area holds).
kinds=$(grep -h -o -E '^class T[A-Za-z]+ : public (TPictureWindow|QMdiSubWindow)' $(sources_of windows) | awk '{print $2}' | sort -u | paste -sd'|')
if [ -z "$kinds" ]; then
  breach "no picture window kinds found in windows/"
else
  while IFS= read -r hit; do breach "the shell casts to a window kind: $hit"; done < <(grep -n -E \
    "(qobject_cast|dynamic_cast|static_cast|reinterpret_cast)<[[:space:]]*(const[[:space:]]+)?($kinds)[[:space:]]*\*" $(sources_of app))
fi

# One class to a header and source pair in the shell: at most one class or struct is defined
# across foo.h and foo.cpp, every source but main.cpp has its header, and a source defines
# members of its header's class only.
for src in $(find app -name '*.cpp' ! -name main.cpp | sort); do
  [ -f "${src%.cpp}.h" ] || breach "a source of the shell without its header: $src"
done
for stem in $(find app \( -name '*.h' -o -name '*.cpp' \) | sed 's/\.[^.]*$//' | sort -u); do
  defined=$(cat "$stem.h" "$stem.cpp" 2>/dev/null | grep -E '^(class|struct) [A-Za-z_][A-Za-z0-9_]*([^;]*)$' | awk '{print $2}' | sort -u)
  count=$(printf '%s' "$defined" | grep -c .)
  [ "$count" -le 1 ] || breach "more than one class in the file pair $stem: $(echo $defined)"
  if [ -f "$stem.cpp" ] && [ "$count" -eq 1 ]; then
    while IFS= read -r owner; do
      [ "$owner" = "$defined" ] || breach "$stem.cpp defines members of $owner, not of $defined"
    done < <(grep -o -E '^[A-Za-z_][^(]* \*?&?([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\(|^([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\(' "$stem.cpp" \
      | sed -E 's/^.*[ *&]([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\($/\1/; s/^([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\($/\1/' | sort -u)
  fi
done

# The session runs with no window: QtCore is all the Qt it includes or links.
qtcore=$(find /usr/include -type d -path '*qt6/QtCore' 2>/dev/null | head -n 1)
while IFS= read -r hit; do
  header=$(printf '%s' "$hit" | sed -E 's/.*#include <([^>]+)>.*/\1/')
  [ -n "$qtcore" ] && [ -e "$qtcore/$header" ] || breach "a Qt header beyond QtCore in the session: $hit"
done < <(grep -n -E '#include <Q' $(sources_of session))
while IFS= read -r hit; do breach "the session links more of Qt than QtCore: $hit"; done < <(
  grep -n -E 'Qt6?::(Widgets|Gui|PrintSupport|Svg)' session/CMakeLists.txt 2>/dev/null)

# The served session runs with no window too: QtCore and Qt's network modules are all it includes
# or links.
qt_serve=$(find /usr/include -type d \( -path '*qt6/QtCore' -o -path '*qt6/QtNetwork' -o -path '*qt6/QtWebSockets' \
  -o -path '*qt6/QtHttpServer' \) 2>/dev/null)
while IFS= read -r hit; do
  header=$(printf '%s' "$hit" | sed -E 's/.*#include <([^>]+)>.*/\1/')
  found=
  for dir in $qt_serve; do [ -e "$dir/$header" ] && found=1; done
  [ -n "$found" ] || breach "a Qt header beyond QtCore and the network in the served session: $hit"
done < <(grep -n -E '#include <Q' $(sources_of serve))
while IFS= read -r hit; do breach "the served session links Qt's widgets or painting: $hit"; done < <(
  grep -rn -E 'Qt6?::(Widgets|Gui|PrintSupport|Svg)' --include=CMakeLists.txt serve 2>/dev/null)

# The live analysis lives in the session's items: a view or the shell holds no engine, by
# value or by pointer, only the item it shows.
while IFS= read -r hit; do breach "a view or the shell holds an engine: $hit"; done < <(
  grep -n -E '^[[:space:]]+(const[[:space:]]+)?((std::(unique|shared)_ptr|QPointer)<[[:space:]]*)?(TRasterViewer|TAnalysisEngine|TUnitOverview)\b[^(]*;' \
    $(sources_of windows windowmap app))

# Each session owns its count queue (a benchmark may still build against a tree before it).
while IFS= read -r hit; do breach "the count queue as a single instance: $hit"; done < <(
  grep -n -E 'TCountQueue::Instance' $(sources_of data engine session windows windowmap app clock tools tests fuzz python))

# The Python module stands on the data, engine and numbers libraries, not on a tool.
while IFS= read -r hit; do breach "the Python module links a tool: $hit"; done < <(
  grep -n -E 'target_link_libraries\(_rasterscope[^)]*plxpeth' python/CMakeLists.txt 2>/dev/null)

# The engine computes; files and mappings belong to the data layer.
while IFS= read -r hit; do breach "system call in the engine: $hit"; done < <(grep -n -E \
  '#include <(sys/|unistd\.h|fcntl\.h|dirent\.h)|::(open|close|read|write|pread|pwrite|mmap|munmap|fstat|stat|lseek|unlink|ftruncate)\(' \
  $(sources_of engine))

if [ "$breaches" -ne 0 ]; then
  echo "layering: $breaches breach(es)"
  exit 1
fi
echo "layering: every rule holds"

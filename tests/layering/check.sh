#!/usr/bin/env bash
# Checks the layering the README draws: which folder may include which, that the program's one
# store is named only where a program is assembled, and that the engine makes no system call.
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
  local h
  for h in $(headers_of "$@"); do
    grep -n -E "#include [\"<]$h[\">]" $(sources_of "$layer") 2>/dev/null | while IFS= read -r hit; do
      echo "layering: $hit (the $layer layer includes $h)"
    done
  done
}
# The engine and the workspace format stand side by side on the display parameters.
engine_only=$(find engine -path engine/params -prune -o -name '*.h' -printf 'engine/%P\n' | grep -v '^engine/$')
# The clock stands on the data layer and shares three pieces of the windows.
windows_unshared=$(find windows -name '*.h' ! -name errorreport.h ! -name filedialog.h ! -name language.h)
out=$(
  check_includes data engine workspace windows app clock tools
  check_includes engine workspace windows app clock tools
  check_includes workspace $engine_only windows app clock tools
  check_includes windows app clock tools
  check_includes clock engine workspace $windows_unshared app tools
)
[ -n "$out" ] && while IFS= read -r l; do breach "$l"; done <<<"$out"

# No Qt below the windows.
while IFS= read -r hit; do breach "qt below the windows: $hit"; done < <(grep -n -E '#include <Q' $(sources_of data engine workspace))

# The one store is named where a program is assembled: the shell, the clock, a tool's main.
while IFS= read -r hit; do
  case "$hit" in
    app/*|clock/*|tools/*/main.cpp:*|tests/app/*|bench/app/*) ;;
    *) breach "the program's store named outside a program's assembly: $hit" ;;
  esac
done < <(grep -n -E '(^|[^A-Za-z0-9_."])Data(\.|\[|;)|extern TPlxData' $(sources_of data engine workspace windows tools tests bench fuzz app clock))

# The engine computes; files and mappings belong to the data layer.
while IFS= read -r hit; do breach "system call in the engine: $hit"; done < <(grep -n -E \
  '#include <(sys/|unistd\.h|fcntl\.h|dirent\.h)|::(open|close|read|write|pread|pwrite|mmap|munmap|fstat|stat|lseek|unlink|ftruncate)\(' \
  $(sources_of engine))

if [ "$breaches" -ne 0 ]; then
  echo "layering: $breaches breach(es)"
  exit 1
fi
echo "layering: every rule holds"

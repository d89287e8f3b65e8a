# Shared by the benchmark scripts (sourced): their options, the recording they measure, and
# medians of interleaved runs beside cat and a one-thread memory read in the same run.
#
# Options of every script that sources it:
#   BUILD_DIR            the release build measured ("after")
#   --before BUILD_DIR   another release build (of main, say), measured in the same runs
#   --file FILE          measure FILE as it is (its age printed) instead of a fresh recording
#   --cpus "SETS"        CPU sets to pin every command to with taskset, "all" for none
#                        (default "all 0-1 0": unpinned, two CPUs, one CPU)
#   --runs N             runs of each command, interleaved (default 5); the median is compared
#
# A page-cached file gets slower to cat as it ages (the kernel splits its large page-cache
# folios), while our reads slow far less: an old file flatters every ratio. So by default the
# recording is written afresh before measuring, and its age is printed beside the figures.

bench_usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

bench_options() {
  build="" before="" file="" cpus="all 0-1 0" runs=5
  while [ $# -gt 0 ]; do
    case $1 in
      --before) before=${2:?}; shift 2 ;;
      --file) file=${2:?}; shift 2 ;;
      --cpus) cpus=${2:?}; shift 2 ;;
      --runs) runs=${2:?}; shift 2 ;;
      -h|--help) bench_usage ;;
      -*) echo "unknown option $1" >&2; bench_usage ;;
      *) [ -z "$build" ] || bench_usage; build=$1; shift ;;
    esac
  done
  [ -n "$build" ] || bench_usage
  builds=("$build")
  labels=(after)
  if [ -n "$before" ]; then builds+=("$before"); labels+=(before); fi
}

# The recording: FILE as given, or one written now by plxsim (1 GiB, 32 channels x 3 units,
# eight conditions strobed as 100 to 107), removed at exit.
bench_recording() {
  local size=${1:-1G}
  if [ -z "$file" ]; then
    file=$(mktemp "${TMPDIR:-/tmp}/rasterscope-bench-XXXXXX.plx")
    trap 'rm -f "$file"' EXIT
    "$build/tools/plxsim/plxsim" --out "$file" --now --size "$size" --channels 32 --units 3 --conditions 8 \
      --seed 1 >/dev/null
  fi
  cat "$file" >/dev/null # into the page cache
  bytes=$(stat -c %s "$file")
}

bench_age() {
  echo $(($(date +%s) - $(stat -c %Y "$file")))
}

# Seconds COMMAND... takes, its output dropped.
bench_time() {
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>&1
  e=$(date +%s%N)
  awk -v d=$((e - s)) 'BEGIN{printf "%.3f\n", d / 1e9}'
}

bench_median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END{print v[int((NR + 1) / 2)]}'; }

# The commands measured: bench_add NAME GOAL COMMAND...; GOAL is "<= X" (times cat), ">= X"
# (throughput against cat's) or "" for none. Every build's plxsim, plxpeth and bench_data are
# reached through @BUILD@ in COMMAND. A command is timed whole, or with bench_add_reported by
# the seconds it prints first (what it times itself, without its start and its exit).
names=() goals=() commands=() reported=()
bench_add() {
  names+=("$1")
  goals+=("$2")
  reported+=(0)
  shift 2
  commands+=("$(printf '%q ' "$@")")
}
bench_add_reported() {
  bench_add "$@"
  reported[${#reported[@]} - 1]=1
}

# Runs cat, the memory read and every command of every build --runs times in turn under each
# CPU set, and prints the medians against cat, then all the runs.
bench_run() {
  local set pin i b r key
  echo "recording $file: $((bytes / 1048576)) MiB, written $(bench_age) s before the first run"
  for set in $cpus; do
    pin=()
    [ "$set" = all ] || pin=(taskset -c "$set")
    declare -A times=()
    for ((r = 0; r < runs; ++r)); do # interleaved, so that a disturbance touches every command alike
      times[cat]+=" $(bench_time "${pin[@]}" cat "$file")"
      times[mem]+=" $("${pin[@]}" "$build/bench/data/bench_data" "$file" memread | awk '{print $1}')"
      for b in "${!builds[@]}"; do
        for i in "${!names[@]}"; do
          local cmd=${commands[$i]//@BUILD@/${builds[$b]}}
          if [ "${reported[$i]}" = 1 ]; then
            times[$b.$i]+=" $(eval "${pin[@]}" "$cmd" 2>/dev/null | awk '{print $1; exit}')"
          else
            times[$b.$i]+=" $(eval bench_time "${pin[@]}" "$cmd")"
          fi
        done
      done
    done
    local cm mm
    cm=$(bench_median ${times[cat]})
    mm=$(bench_median ${times[mem]})
    echo
    echo "cpus $set (file $(bench_age) s old at the end); medians of $runs interleaved runs"
    printf '%-28s %7.3f s  %5.2f x the memory read        runs%s\n' "memory read, one thread" "$mm" 1 "${times[mem]}"
    printf '%-28s %7.3f s  %5.2f x the memory read        runs%s\n' "cat" "$cm" "$(awk -v a="$cm" -v b="$mm" 'BEGIN{print a / b}')" "${times[cat]}"
    for i in "${!names[@]}"; do
      for b in "${!builds[@]}"; do
        key=$b.$i
        awk -v n="${names[$i]} (${labels[$b]})" -v g="${goals[$i]}" -v m="$(bench_median ${times[$key]})" \
          -v c="$cm" -v mem="$mm" -v all="${times[$key]}" -v after="$b" 'BEGIN{
            x = m / c; shown = sprintf("%5.2f x cat", x); verdict = ""
            if (g ~ /^>=/) { x = c / m; shown = sprintf("%5.2f of cat throughput", x) }
            if (g != "" && after == 0) {
              lim = substr(g, 3) + 0
              met = (g ~ /^>=/) ? x >= lim : x <= lim
              verdict = sprintf(" (goal %s: %s)", g, met ? "met" : "MISSED")
            }
            printf "%-28s %7.3f s  %s, %4.2f x memory%s   runs%s\n", n, m, shown, m / mem, verdict, all
          }'
      done
    done
  done
}

# Peak resident memory (KiB) of each command of each build, once, unpinned.
bench_memory() {
  local b i
  echo
  echo "peak resident memory"
  for i in "${!names[@]}"; do
    for b in "${!builds[@]}"; do
      local cmd=${commands[$i]//@BUILD@/${builds[$b]}}
      printf '%-28s %8s KiB\n' "${names[$i]} (${labels[$b]})" \
        "$(eval /usr/bin/time -f %M "$cmd" 2>&1 >/dev/null | tail -1)"
    done
  done
}

#!/usr/bin/env bash
# Cost of a clean build and of the suite, as a newcomer or CI pays it: a fresh
# clone, ccache off, two cores, the test configuration exactly as the test
# command configures it, then the whole suite in the test command's session.
#
#   bash bench/build_time.sh [REVISION] [REPOSITORY]
#
# REVISION defaults to HEAD, REPOSITORY to the repository holding this script.
# Environment: BUILD_TIME_CPUS (default "0,1"), BUILD_TIME_JOBS (default 2),
# BUILD_TIME_KEEP=1 keeps the clone, BUILD_TIME_SKIP_SUITE=1 skips the suite.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
revision="${1:-HEAD}"
repository="${2:-$here}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-build-time.XXXXXX")
buildTimeCleanup() {
  if [ "${BUILD_TIME_KEEP:-0}" = 1 ]; then
    echo "clone kept in $work"
  else
    rm -rf "$work"
  fi
}
trap buildTimeCleanup EXIT

clone="$work/kestrane"
commit=$(git -C "$repository" rev-parse "$revision")
git clone --quiet --no-checkout "$repository" "$clone"
git -C "$clone" checkout --quiet "$commit"
build="$clone/build/test"

# The clone's own settings, with the compiler cache off.
source "$clone/scripts/build-env.sh"
export CCACHE_DISABLE=1
# Set after the settings, which choose their own job count.
cpus="${BUILD_TIME_CPUS:-0,1}"
jobs="${BUILD_TIME_JOBS:-2}"

# The configure line of the clone's test command, run as written there.
configure_line=$(grep -E '^cmake -S ' "$clone/scripts/test.sh" | head -n 1)
if [ -z "$configure_line" ]; then
  echo "scripts/test.sh of $commit has no configure line" >&2
  exit 1
fi

lines=$(git -C "$clone" ls-files -z -- '*.cpp' '*.cc' '*.h' '*.hpp' | (cd "$clone" && xargs -0 cat) | wc -l)

TIMEFORMAT='%R %U %S'
declare -A wall user sys
# buildTimePhase NAME COMMAND...: runs the command on the measured cores and
# records its wall time and the CPU time of it and all its children.
buildTimePhase() {
  local name="$1"
  shift
  local log="$work/$name.log" timing="$work/$name.time" status=0
  { time taskset -c "$cpus" "$@" >"$log" 2>&1; } 2>"$timing" || status=$?
  read -r wall[$name] user[$name] sys[$name] <"$timing"
  if [ "$status" -ne 0 ]; then
    echo "phase $name failed ($status):" >&2
    grep -E 'FAILED|error:|\(Failed\)|tests failed' "$log" | tail -n 30 >&2 || tail -n 30 "$log" >&2
    BUILD_TIME_KEEP=1
    # A failing suite still has its figures; a failing build has none.
    [ "$name" = suite ] || exit "$status"
    suite_status=$status
  fi
}
suite_status=0

root="$clone"
buildTimePhase configure bash -c "root='$root'; build='$build'; $configure_line"
buildTimePhase build cmake --build "$build" -j "$jobs"
if [ "${BUILD_TIME_SKIP_SUITE:-0}" != 1 ]; then
  buildTimePhase suite env QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" \
    dbus-run-session -- bash "$clone/scripts/test-session.sh" "$build" "$jobs"
fi

echo "commit        $commit"
echo "cores         $cpus, -j $jobs, ccache off"
echo "C++ lines     $lines (.cpp/.h tracked in the clone)"
printf '%-12s %9s %9s %9s %9s\n' phase wall_s user_s sys_s cpu_s
total_wall=0
total_cpu=0
for phase in configure build suite; do
  [ -n "${wall[$phase]:-}" ] || continue
  [ "$phase" = suite ] && [ "$suite_status" -ne 0 ] && echo "(the suite failed: see $work/suite.log)"
  cpu=$(echo "${user[$phase]} + ${sys[$phase]}" | bc)
  printf '%-12s %9.1f %9.1f %9.1f %9.1f\n' "$phase" "${wall[$phase]}" "${user[$phase]}" "${sys[$phase]}" "$cpu"
  total_wall=$(echo "$total_wall + ${wall[$phase]}" | bc)
  total_cpu=$(echo "$total_cpu + $cpu" | bc)
done
printf '%-12s %9.1f %9s %9s %9.1f\n' total "$total_wall" "" "" "$total_cpu"
build_cpu=$(echo "${user[configure]} + ${sys[configure]} + ${user[build]} + ${sys[build]}" | bc)
build_wall=$(echo "${wall[configure]} + ${wall[build]}" | bc)
printf 'clean build (configure + build): %.1f min wall, %.1f CPU-min\n' \
  "$(echo "$build_wall / 60" | bc -l)" "$(echo "$build_cpu / 60" | bc -l)"
printf 'CPU-seconds per 1,000 lines: %.1f\n' "$(echo "$build_cpu * 1000 / $lines" | bc -l)"

# .ninja_log (v5): start end mtime output hash, times in milliseconds. One
# command with several outputs appears once per output: keep one per hash.
echo
echo "slowest compile units (s):"
awk 'NR > 1 && !seen[$5]++ && $4 ~ /\.(o|gch|pch)$/ { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' \
  "$build/.ninja_log" | sort -rn | head -n 10
echo "slowest links and archives (s):"
awk 'NR > 1 && !seen[$5]++ && $4 !~ /\.(o|gch|pch)$/ && $4 !~ /(timestamp|\.stamp|\.cmake|build\.ninja|_autogen.*)$/ && $4 !~ /^CMakeFiles\// { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' \
  "$build/.ninja_log" | sort -rn | head -n 5
echo "compile units: $(awk 'NR > 1 && !seen[$5]++ && $4 ~ /\.o$/' "$build/.ninja_log" | wc -l)"

# Peak memory of the slowest compile unit, compiled again on its own.
slowest=$(awk 'NR > 1 && $4 ~ /\.o$/ { print $2 - $1, $4 }' "$build/.ninja_log" | sort -rn | awk 'NR == 1 { print $2 }')
command=""
if [ -n "$slowest" ] && command -v python3 >/dev/null; then
  command=$(python3 - "$build/compile_commands.json" "$slowest" <<'EOF' || true
import json, sys
output = " -o " + sys.argv[2] + " "
for entry in json.load(open(sys.argv[1])):
    if output in entry["command"]:
        print(entry["directory"] + "\t" + entry["command"].replace(output, " -o /dev/null "))
        break
EOF
)
fi
if [ -n "$command" ]; then
  directory="${command%%$'\t'*}"
  command="${command#*$'\t'}"
  # time writes its figure to a file of its own: the compiler's messages go to the log.
  (cd "$directory" && /usr/bin/time -o "$work/peak.kib" -f '%M' taskset -c "$cpus" bash -c "$command" >/dev/null 2>"$work/peak.log") || true
  peak=$(tail -n 1 "$work/peak.kib" 2>/dev/null || true)
  if [[ "$peak" =~ ^[0-9]+$ ]]; then
    printf 'peak memory of the slowest compile unit, %s: %d MiB\n' "$slowest" "$((peak / 1024))"
  else
    echo "peak memory of $slowest not measured: $(tail -n 3 "$work/peak.log")"
  fi
fi
exit "$suite_status"

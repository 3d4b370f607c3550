#!/usr/bin/env bash
# The test command under AddressSanitizer and UndefinedBehaviorSanitizer:
# installs what is missing, builds build/sanitize (warnings are errors) and
# runs, inside the test command's private session, the whole suite or only the
# test programs named as arguments, e.g.
#   bash scripts/test-sanitize.sh KestraneMacAppTests KestraneMacEndToEndTests
# Any option after the names goes to every program (--gtest_filter=...).
#
# The first fault stops the program that made it, with its stack. Each report
# is also written under build/sanitize/sanitizer-reports/, because the
# end-to-end tests start the application, helper and local service
# themselves and keep their output to themselves: the run fails when a report
# was written there, whoever wrote it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/build-env.sh"
build="$root/build/sanitize"
jobs="${KESTRANE_JOBS:-$jobs}"

programs=()
options=()
for argument in "$@"; do
  case "$argument" in
    -*) options+=("$argument") ;;
    *) programs+=("$(basename "$argument")") ;;
  esac
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_WARNINGS_AS_ERRORS=ON \
  -DKESTRANE_BUILD_TESTS=ON -DKESTRANE_SANITIZE=ON
if [ ${#programs[@]} -gt 0 ]; then
  # A program's build brings what it starts (the end-to-end tests depend on
  # the application, helper and local service).
  cmake --build "$build" -j "$jobs" --target "${programs[@]}"
else
  cmake --build "$build" -j "$jobs"
fi

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Leaks are not looked for: Qt keeps much of what it allocates until the
# process ends, and a coroutine whose owner went is never resumed by design,
# so the leak report would bury the faults this run is for.
#
# The web engine's own library deletes one of its objects with a size other
# than it was made with when a page goes (inside ~WebContentsAdapter), which
# AddressSanitizer reports as a new-delete type mismatch. That check cannot be
# limited to one library, so it is off; the warnings-as-errors build still
# refuses our own deletion through a base without a virtual destructor.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=0:detect_leaks=0:handle_abort=1:strict_string_checks=1:check_initialization_order=1:new_delete_type_mismatch=0:log_path=$reports/asan}"
# With AddressSanitizer in the process, UndefinedBehaviorSanitizer prints its
# finding only to standard error: it aborts instead of exiting, and the abort's
# report, with the stack, is what reaches the reports folder.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$reports/ubsan}"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"

status=0
if [ ${#programs[@]} -gt 0 ]; then
  for program in "${programs[@]}"; do
    path=$(find "$build" -type f -name "$program" -perm -u+x -print -quit)
    [ -n "$path" ] || { echo "No test program $program in $build" >&2; exit 2; }
    echo "== $program"
    dbus-run-session -- bash "$root/scripts/test-session.sh" -- "$path" --gtest_brief=1 "${options[@]}" || status=$?
  done
else
  dbus-run-session -- bash "$root/scripts/test-session.sh" "$build" "$jobs" || status=$?
fi

shopt -s nullglob
written=("$reports"/*)
if [ ${#written[@]} -gt 0 ]; then
  for report in "${written[@]}"; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  echo "Sanitizer reports: ${#written[@]} (in $reports)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"

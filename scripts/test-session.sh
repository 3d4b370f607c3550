#!/usr/bin/env bash
# Runs inside the private D-Bus session of the test command: the whole suite
# (arguments: build folder, jobs), or with "--" first any one command, e.g. a
# single test executable with a filter.
set -euo pipefail
build="${1:-}"
jobs="${2:-}"
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
export HOME_FOR_TESTS="$runtime/home"
mkdir -p "$HOME_FOR_TESTS"
# The daemons may still write into the runtime folder while they exit: wait for
# them, and never let a leftover file turn a passing run into a failure.
cleanup() {
  local status=$?
  local pulse_pid
  pulse_pid=$(cat "$runtime/pulse/pid" 2>/dev/null || true)
  pulseaudio --kill >/dev/null 2>&1 || true
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" >/dev/null 2>&1 || true
  for _ in $(seq 1 50); do
    { [ -n "$pulse_pid" ] && kill -0 "$pulse_pid" 2>/dev/null; } || { [ -n "${keyring_pid:-}" ] && kill -0 "$keyring_pid" 2>/dev/null; } || break
    sleep 0.1
  done
  rm -rf "$runtime" 2>/dev/null || { sleep 0.5; rm -rf "$runtime" 2>/dev/null || true; }
  exit "$status"
}
trap cleanup EXIT

# The keychain tests need a real, unlocked Secret Service on this bus.
export GNOME_KEYRING_CONTROL="$runtime/keyring"
mkdir -p -m 0700 "$GNOME_KEYRING_CONTROL"
# Its keyring files live in this session's own folder: daemons of sessions
# that run at the same time would otherwise share ~/.local/share/keyrings and
# reload each other's writes over their own items.
mkdir -p -m 0700 "$runtime/keyring-data"
printf 'kestrane-test' | XDG_DATA_HOME="$runtime/keyring-data" gnome-keyring-daemon --daemonize --unlock --components=secrets --control-directory="$GNOME_KEYRING_CONTROL" >/dev/null
keyring_pid=$(pgrep -f -- "--control-directory=$GNOME_KEYRING_CONTROL" || true)
# The daemon may take its name on the bus a moment after it returned; a test
# that reached the keychain before then would find no Secret Service at all.
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done

# Audio tests use null sinks of a private sound server. Its clients talk over
# the socket alone, without shared memory: libpulse's shared-memory ring can
# abort a client that tears its streams down while the server switches rings
# (an assertion in its stream code, seen at a test program's exit).
printf 'enable-shm = no\nenable-memfd = no\n' >"$runtime/pulse-client.conf"
export PULSE_CLIENTCONFIG="$runtime/pulse-client.conf"
pulseaudio -D --exit-idle-time=-1 >/dev/null 2>&1 || true

if [ "$build" = "--" ]; then
  shift
  "$@"
else
  # The application's test program runs for about eight minutes on two cores;
  # the limit leaves room for a slower machine.
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800
fi

#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the local service
# on a free loopback port and opens the application against it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/build-env.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_CHANNEL=local -DKESTRANE_UPDATE_CHANNEL=dev
cmake --build "$build" -j "$jobs"

data="${XDG_DATA_HOME:-$HOME/.local/share}/Kestrane Local Service"
mkdir -p "$data"
out=$(mktemp)
# The seeded account has living captures on: the new-capture sheet sets one up.
"$build/apps/local-service/kestrane-local-service" --host 127.0.0.1 --port 0 --data "$data" --living-captures on --sample-notes on >"$out" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; rm -f "$out"' EXIT
url=""
for _ in $(seq 1 100); do
  url=$(sed -n 's/^kestrane-local-service listening on //p' "$out")
  [ -n "$url" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "The local service did not start." >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "The local service did not say where it listens." >&2; exit 1; }
echo "The local service listens on $url (data in $data)."

app="$build/Kestrane.app/Contents/MacOS/KestraneMac"
# Sign-in callbacks ("dravenlok:" URLs) reach the application through its desktop entry.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
cp "$build/Kestrane.app/Contents/Resources/kestrane-local.desktop" "$applications/kestrane-local.desktop"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default kestrane-local.desktop x-scheme-handler/dravenlok || true
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY or WAYLAND_DISPLAY) to open KestraneMac on; the local service keeps running at $url."
  echo "Press Ctrl-C to stop."
  wait "$service_pid"
  exit 0
fi
# Under Wayland no client may place or raise its own windows, which the
# floating panels need: prefer X11 (XWayland) when there is one.
platform="${QT_QPA_PLATFORM:-}"
if [ -z "$platform" ] && [ -n "${DISPLAY:-}" ]; then
  platform=xcb
fi
# The web engine's zygote refuses to start as root with its sandbox on, and
# takes the application with it as the call page is made: as root only, the
# sandbox is turned off; under any other user it stays on.
webengine_flags="${QTWEBENGINE_CHROMIUM_FLAGS:-}"
if [ "$(id -u)" -eq 0 ]; then
  echo "Running as root: the web engine's sandbox is off (--no-sandbox), as it cannot run as root."
  webengine_flags="--no-sandbox${webengine_flags:+ $webengine_flags}"
fi
echo "Opening KestraneMac; quitting it (Ctrl+Q or the tray's Quit) stops the local service too."
# The phone's call page and the voice page are the local service's stand-ins,
# which talk to its telephony peer and its realtime simulator.
env KESTRANE_API_BASE_URL="$url" KESTRANE_UPDATE_BASE_URL="$url" KESTRANE_CALL_BRIDGE_RESOURCE_ROOT="$data/call-bridge-resources" \
  KESTRANE_VOICE_BRIDGE_RESOURCE_ROOT="$data/voice-bridge-resources" \
  ${platform:+QT_QPA_PLATFORM="$platform"} ${webengine_flags:+QTWEBENGINE_CHROMIUM_FLAGS="$webengine_flags"} "$app" "$@" || true

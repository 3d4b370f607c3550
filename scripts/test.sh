#!/usr/bin/env bash
# The test command: installs what is missing, builds the test configuration
# (warnings are errors) and runs the whole suite inside a private D-Bus session
# with an unlocked keyring and a sound server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
source "$root/scripts/build-env.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRANE_WARNINGS_AS_ERRORS=ON -DKESTRANE_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
exec dbus-run-session -- bash "$root/scripts/test-session.sh" "$build" "$jobs"

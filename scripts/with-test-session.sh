#!/usr/bin/env bash
# Runs one command as the test command runs the suite: inside a private D-Bus
# session with an unlocked keyring and a sound server, offscreen.
#   bash scripts/with-test-session.sh build/test/apps/macos/KestraneMacCaptureTests --gtest_filter='Capture*'
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
exec dbus-run-session -- bash "$root/scripts/test-session.sh" -- "$@"

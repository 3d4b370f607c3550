#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
missing=()
find_missing() {
  missing=()
  while read -r package; do
    [ -z "$package" ] && continue
    case "$package" in \#*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
      missing+=("$package")
    fi
  done < "$here/packages.txt"
}
# Two starts at once (two checkouts on a fresh machine) would both run apt-get,
# and the second would fail on the archive's lock: the installs take turns
# through a lock of our own, held until this script ends, and a start that
# waited looks again at what is still missing. apt-get itself waits for a lock
# held by anything else. What apt-get starts never inherits our lock.
take_turn() {
  [ -n "${holds_turn:-}" ] && return 0
  local lock="${TMPDIR:-/tmp}/kestrane-setup.lock"
  [ -e "$lock" ] || (umask 0; : >>"$lock")
  exec 9<"$lock"
  if ! flock -n 9; then
    echo "Waiting for another install of the packages to end..." >&2
    flock 9
  fi
  holds_turn=1
}
find_missing
if [ ${#missing[@]} -gt 0 ]; then
  take_turn
  find_missing
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  apt_wait=(-o DPkg::Lock::Timeout=600)
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q "${apt_wait[@]}" 9<&-
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${apt_wait[@]}" "${missing[@]}" 9<&-
fi

# The call page's telephony client, the one piece of JavaScript taken from the
# npm registry: an exact version, installed without running any of its
# scripts, outside the sources (build/npm). The build copies it into the
# bundle only when its file matches the digest it knows.
telnyx_webrtc="@telnyx/webrtc@2.27.10"
npm_root="$(cd "$here/.." && pwd)/build/npm"
# A try that failed is remembered here, so that later starts neither wait on
# the archive and the registry nor ask for sudo again; deleting it tries again.
npm_failed="$npm_root/install-failed"
installed=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$npm_root/node_modules/@telnyx/webrtc/package.json" 2>/dev/null | head -1 || true)
if [ "@telnyx/webrtc@$installed" != "$telnyx_webrtc" ] && [ -e "$npm_failed" ]; then
  echo "note: calls run without the telephony client ($telnyx_webrtc is not installed)" >&2
elif [ "@telnyx/webrtc@$installed" != "$telnyx_webrtc" ]; then
  # Everything runs without it (calls go through the stand-in's page), so a
  # registry or archive that cannot be reached costs a start a few seconds at
  # most, never the start itself.
  if ! command -v npm >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    apt_quick=(-o Acquire::Retries=0 -o Acquire::http::Timeout=5 -o Acquire::https::Timeout=5 -o DPkg::Lock::Timeout=60)
    take_turn
    if ! command -v npm >/dev/null 2>&1; then
      { timeout 60 $sudo apt-get update -q "${apt_quick[@]}" 9<&- \
        && DEBIAN_FRONTEND=noninteractive timeout 120 $sudo apt-get install -y -q --no-install-recommends "${apt_quick[@]}" npm 9<&-; } \
        || true
    fi
  fi
  if command -v npm >/dev/null 2>&1; then
    mkdir -p "$npm_root"
    timeout 30 npm install --prefix "$npm_root" --no-save --ignore-scripts --no-audit --no-fund \
      --fetch-timeout=5000 --fetch-retries=0 "$telnyx_webrtc" >/dev/null 2>&1 || true
    installed=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$npm_root/node_modules/@telnyx/webrtc/package.json" 2>/dev/null | head -1 || true)
  fi
  if [ "@telnyx/webrtc@$installed" != "$telnyx_webrtc" ]; then
    mkdir -p "$npm_root"
    : >"$npm_failed"
    echo "note: $telnyx_webrtc could not be installed from the npm registry; calls run without the telephony client." >&2
    echo "note: later starts will not try again; to try again, delete $npm_failed" >&2
  fi
fi

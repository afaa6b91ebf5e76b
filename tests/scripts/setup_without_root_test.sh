#!/usr/bin/env bash
# scripts/setup.sh as an ordinary user without sudo: with packages missing it names them, gives
# the exact command to run as root and fails without claiming to install; with nothing missing
# it succeeds silently. dpkg-query is a stand-in that reports every package missing or present.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy the unprivileged user can read wherever the clone lives (under /root, say).
setup="$work/setup.sh"
cp "$(dirname "${BASH_SOURCE[0]}")/../../scripts/setup.sh" "$setup"
chmod 755 "$setup"
bin="$work/bin"
mkdir -m 755 "$bin"
# Only what the script needs, so neither sudo nor apt-get can be found.
for tool in bash id grep cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs setup.sh as an unprivileged user (nobody, when we are root) with PATH=$bin.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$bin" bash "$setup" "$@"
  else
    env -i PATH="$bin" bash "$setup" "$@"
  fi
}

printf '#!/bin/bash\nexit 1\n' > "$bin/dpkg-query"  # nothing is installed
chmod 755 "$bin/dpkg-query"
status=0
out="$(as_user build 2>&1)" || status=$?
echo "$out"
[ "$status" -ne 0 ] || fail "exit status 0 with packages missing"
[ "$status" -ne 127 ] || fail "exit status 127: a command was not found"
grep -q "Installing" <<<"$out" && fail "claims to install"
grep -qx "polyedit needs these Debian packages, which are not installed: cmake make g++ libglut-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri" <<<"$out" \
  || fail "does not name the missing packages"
grep -q "sudo is not available" <<<"$out" || fail "does not say why"
grep -qx "  apt-get update && apt-get install --no-install-recommends cmake make g++ libglut-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri" <<<"$out" \
  || fail "does not give the command to run as root"

printf '#!/bin/bash\necho "install ok installed"\n' > "$bin/dpkg-query"  # everything is
out="$(as_user test 2>&1)" || fail "fails with nothing missing: $out"
[ -z "$out" ] || fail "prints with nothing missing: $out"
echo "PASS"

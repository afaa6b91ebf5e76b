#!/usr/bin/env bash
# Runs a test binary as an ordinary user: as nobody when started by root, whose open ignores
# file modes, or else as the user who started it. The binary runs from a copy in a folder of
# its own, so nobody needs no access to the build tree.
#   tests/scripts/as_ordinary_user.sh BINARY [ARGUMENTS...]
set -euo pipefail
binary="$1"
shift
[ "$(id -u)" -eq 0 ] || exec "$binary" "$@"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$binary" "$work/"
cd "$work"
setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" "$work/$(basename "$binary")" "$@"

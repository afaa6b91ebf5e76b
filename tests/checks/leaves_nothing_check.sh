#!/usr/bin/env bash
# Tests leave nothing outside their own folders: runs COMMAND, then lists every file made or
# changed meanwhile on the root's file system outside the build trees of this source tree and
# /tmp (the tests' folders), and every X server socket in /tmp/.X11-unix that appeared and has
# no server behind it (a server killed before it could remove it). Fails when either list is
# not empty, whether or not COMMAND passed.
#   tests/checks/leaves_nothing_check.sh COMMAND [ARGUMENTS...]
# Other checkouts of this repository (git worktrees) are left out too: their own runs write
# there. Another program of the machine writing meanwhile shows up here as well; CI runs alone.
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mark="$work/mark"

# Left out: what is not files (/proc, /sys, /dev, /run), /tmp, and every build tree of every
# checkout of this repository.
prune=(/proc /sys /dev /run /tmp)
while IFS= read -r tree; do
  for built in "$tree"/build "$tree"/build-*; do
    [ -d "$built" ] && prune+=("$built")
  done
  [ "$tree" = "$source_dir" ] || prune+=("$tree")
done < <(git -C "$source_dir" worktree list --porcelain 2>/dev/null | sed -n 's/^worktree //p'; echo "$source_dir")
# The roots of ci/fresh-root-check.sh hold checkouts and build trees of their own.
for fresh_root in /var/tmp/polyedit-fresh-root.*; do
  [ -d "$fresh_root" ] && prune+=("$fresh_root")
done
# Compilers of other builds write to ccache's folder, and no test does.
if command -v ccache >/dev/null; then
  ccache_dir="$(ccache --get-config cache_dir 2>/dev/null || true)"
  [ -z "$ccache_dir" ] || prune+=("$ccache_dir")
fi
args=()
for p in "${prune[@]}"; do
  args+=(-path "$p" -prune -o)
done
# A folder whose time moved only held a file for a while (the X server's keymap, say): the
# folders that are new are told from those that were there before.
find / -xdev "${args[@]}" -type d -print 2>/dev/null | sort >"$work/folders.before"
ls -A /tmp/.X11-unix 2>/dev/null | sort >"$work/sockets.before"
listeners() { awk '$NF ~ /^@\/tmp\/.X11-unix\/X/ { sub(/^@\/tmp\/.X11-unix\//, "", $NF); print $NF }' /proc/net/unix; }
listeners >"$work/listening.before"
touch "$mark"

# As root the command gets a /tmp/.X11-unix of its own, so that what is left in it is its own
# servers' and no other server's of the machine: any socket in it once the command has ended.
# Otherwise a socket that appeared meanwhile and has no server behind it counts.
private_sockets=0
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
   unshare --mount --propagation private true 2>/dev/null; then
  private_sockets=1
  unshare --mount --propagation private bash -c '
    mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 x11-sockets /tmp/.X11-unix || exit 125
    "${@:2}"
    status=$?
    ls -A /tmp/.X11-unix >"$1"
    exit "$status"' check "$work/sockets.left" "$@"
  status=$?
else
  "$@"
  status=$?
fi

{
  find / -xdev "${args[@]}" ! -type d -newer "$mark" -print 2>/dev/null
  find / -xdev "${args[@]}" -type d -print 2>/dev/null | sort | comm -13 "$work/folders.before" -
} | sort >"$work/new"

# A socket of a display is left over where no server listens on that display: every server
# listens on an abstract socket of the same name too (no lock file is made with -displayfd),
# which /proc/net/unix lists while the server runs. A server that finds a display taken also
# leaves a socket file of it: a display another server held before the command or holds now is
# not counted.
listening="$( (cat "$work/listening.before"; listeners) | sort -u)"
if [ "$private_sockets" -eq 1 ]; then
  candidates="$(sort "$work/sockets.left")"
else
  candidates="$(ls -A /tmp/.X11-unix 2>/dev/null | sort | comm -13 "$work/sockets.before" -)"
fi
comm -23 <(printf '%s\n' $candidates | sed '/^$/d') <(printf '%s\n' $listening | sed '/^$/d') |
  sed 's|^|/tmp/.X11-unix/|' >"$work/orphans"

result=0
if [ -s "$work/new" ]; then
  echo "FAIL: expected no file made or changed outside the build trees and /tmp, found:"
  sed 's/^/  /' "$work/new"
  result=1
fi
if [ -s "$work/orphans" ]; then
  echo "FAIL: expected no X server socket left without its server, found:"
  sed 's/^/  /' "$work/orphans"
  result=1
fi
[ "$result" -ne 0 ] || echo "PASS: $* left nothing outside the build trees and /tmp, and no X server socket"
# The command's own failures are its tests' to report; here only what it left counts.
[ "$status" -eq 0 ] || echo "note: $* itself failed (status $status)"
exit "$result"

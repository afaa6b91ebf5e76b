#!/usr/bin/env bash
# The as_root of docs/packaging.md for every kind of user: root runs the command itself; a user without sudo,
# and a real user whom the installed sudo refuses (not in the sudoers file), with a terminal and
# without one, get its message and status 1, and the command does not run. As root the user is
# USER (by default nobody); as an ordinary user, that user, where sudo cannot be used without a
# password (else the refused cases are skipped, exit status 77).
#   tests/checks/as_root_check.sh [USER]
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/counting_check.sh"

. "$repo/tests/checks/readme_blocks.sh"
readme_function "$repo/docs/packaging.md" as_root >"$work/as_root.sh"
grep -q '^}' "$work/as_root.sh" || { echo "FAIL: no as_root function found in docs/packaging.md" >&2; exit 1; }
chmod 644 "$work/as_root.sh"
mkdir -m 777 "$work/here"  # the folder it runs in, where the command would leave its mark

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user="${1:-nobody}"
  as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --init-groups
           env HOME="$(getent passwd "$user" | cut -d: -f6)" USER="$user")
  out="$(cd "$work/here" && bash -c ". '$work/as_root.sh' && as_root id -u" 2>&1)"
  [ "$out" = 0 ] || fail "as root: expected as_root id -u to print 0, found: $out"
fi

# Runs as_root touch ran as the user in $work/here, through HOW (a command prefix), and checks
# its message, its status and that the command did not run.
expect_refused() {
  local what="$1" path="$2"
  shift 2
  rm -f "$work/here/ran"
  local status=0 out
  out="$(cd "$work/here" && "${as_user[@]}" env PATH="$path" "$@" 2>&1 </dev/null)" || status=$?
  out="$(tr -d '\r' <<<"$out")"
  local expected="sudo cannot be used here without a password: as root, in $work/here, run: touch ran
(or, if sudo lets you in with your password, run sudo -v first, then this again)"
  [ "$status" -eq 1 ] || fail "$what: expected status 1, found $status: $out"
  [ "$out" = "$expected" ] || fail "$what: expected as_root to say
$expected
found
$out"
  [ ! -e "$work/here/ran" ] || fail "$what: the command ran"
}
call=". '$work/as_root.sh' && as_root touch ran"

# No sudo on the PATH at all.
bin="$work/bin"
mkdir -m 755 "$bin"
for tool in bash id touch; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
expect_refused "without sudo" "$bin" bash -c "$call"

# The installed sudo, which refuses the user: with a terminal (script gives it one), and without
# one (setsid takes it away).
command -v sudo >/dev/null || { echo "FAIL: sudo is not installed, so a user whom it refuses cannot be tried" >&2; exit 1; }
refused=1
if [ ${#as_user[@]} -eq 0 ] && sudo -n true 2>/dev/null; then refused=0; fi
if [ "$refused" -eq 1 ]; then
  expect_refused "refused by sudo, with a terminal" "$PATH" script -qec "bash -c \"$call\"" /dev/null
  expect_refused "refused by sudo, without a terminal" "$PATH" setsid -w bash -c "$call"
fi

[ "$failures" -eq 0 ] || exit 1
[ "$refused" -eq 1 ] || { echo "SKIPPED: sudo lets $(id -un) in without a password, so no refused user can be tried"; exit 77; }
echo "PASS: as_root says what to run as root without sudo and where sudo refuses, with a terminal and without"

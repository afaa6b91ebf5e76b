#!/usr/bin/env bash
# Installs a built polyedit .deb as a user would, checks it, and removes it again:
#   tests/checks/package_install_check.sh build-package/polyedit_1.0_amd64.deb
# polyedit on the PATH and its manual page; the installed program opens its window on Xvfb
# and ends with Escape and status 0; dpkg -r leaves none of its files. Run through sudo, it
# also checks that no hand install of that user shadows the package. Needs root; it changes
# the machine's packages, so it is not part of the test suite.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
deb="$(realpath -e "$1")" || fail "no package file $1"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends xvfb xdotool man-db >/dev/null

apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
# Root's PATH, and, run through sudo, the PATH of the user who ran it as their next login has
# it (~/.local/bin comes first there once it exists): a hand install on either shadows the package.
hand_install="a hand install: remove it first with the uninstall target of its tree, cmake --build build --target uninstall"
found="$(command -v polyedit || true)"
[ -n "$found" ] || fail "polyedit is not on the PATH"
[ "$found" = /usr/bin/polyedit ] || fail "$found shadows the package's /usr/bin/polyedit ($hand_install, through sudo for /usr/local)"
man -w polyedit | grep -q '^/usr/share/man/man1/polyedit.1.gz$' || fail "no manual page"
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  home="$(getent passwd "$SUDO_USER" | cut -d: -f6)" || fail "sudo names a user $SUDO_USER whom the system does not know"
  [ ! -e "$home/.local/bin/polyedit" ] || fail "$home/.local/bin/polyedit shadows the package's /usr/bin/polyedit for $SUDO_USER ($hand_install, as $SUDO_USER)"
  found="$(sudo -u "$SUDO_USER" -H bash -lc 'command -v polyedit' </dev/null || true)"
  [ "$found" = /usr/bin/polyedit ] || fail "for $SUDO_USER, polyedit is \"$found\", not the package's /usr/bin/polyedit"
  page="$(cd / && sudo -u "$SUDO_USER" -H bash -lc 'man -w polyedit' </dev/null || true)"  # its errors go to the log
  [ "$page" = /usr/share/man/man1/polyedit.1.gz ] || fail "for $SUDO_USER, man finds \"$page\", not the package's page"
fi
MANWIDTH=80 man polyedit 2>&1 | grep -q "interactive editor for one closed polygon" || fail "man polyedit does not render"

work="$(mktemp -d)" || fail "no scratch folder for the session"
trap 'rm -rf "$work"' EXIT
cat > "$work/session.sh" <<'SESSION'
cd "$1"
polyedit > out.txt 2> err.txt &
pid=$!
window=""
# As long as it runs: however slow the machine, a window that has not come yet may still come.
while kill -0 "$pid" 2>/dev/null; do
  window="$(xdotool search --onlyvisible --name '^polyedit$' 2>/dev/null | head -n1)" && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window: polyedit ended first"; wait "$pid"; exit 1; }
xdotool getwindowgeometry "$window"
xdotool mousemove --window "$window" 250 250 key Escape  # the focus follows the pointer
wait "$pid"
echo "status $?"
SESSION
session_status=0
result="$("$(dirname "${BASH_SOURCE[0]}")/../../tools/with-xvfb.sh" bash "$work/session.sh" "$work")" ||
  session_status=$?
echo "$result"
[ "$session_status" -eq 0 ] || fail "the session on Xvfb ended with status $session_status"
grep -q "Geometry: 500x500" <<<"$result" || fail "the window is not 500 x 500"
grep -q "^status 0$" <<<"$result" || fail "did not end with status 0 on Escape"
no_file="$("$(dirname "${BASH_SOURCE[0]}")/oracle_message.sh" noFileMessage)" || fail "no message to expect"
[ "$(cat "$work/out.txt")" = "$no_file" ] || fail "expected standard output $no_file, found: $(cat "$work/out.txt")"
[ ! -s "$work/err.txt" ] || fail "unexpected standard error: $(cat "$work/err.txt")"

files="$(dpkg -L polyedit)" || fail "dpkg lists no files of the installed polyedit"
dpkg -r polyedit >/dev/null
left=""
while read -r f; do
  [ -f "$f" ] && left+="$f "
done <<<"$files"
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
echo "PASS: installed, ran, removed cleanly"

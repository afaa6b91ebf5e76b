#!/usr/bin/env bash
# A user with sudo switches between the installs as docs/packaging.md says, each step checked
# by what a login shell of theirs finds as polyedit and its manual page: the package, then ~/.local
# (remove the package first); ~/.local, then the package (uninstall first); /usr/local, then
# ~/.local; an install that would leave the last one behind is refused, an uninstall without
# the right to remove says so and fails; a running shell finds a new install's path after
# hash -r; and where sudo refuses the user, docs/packaging.md's as_root says what to do.
# Needs root and a user USER with sudo whose ~/polyedit is a clone where the development notes'
# commands have built build/ and the package (readme_commands_check.sh runs it so); it changes
# the machine's packages, so it is not part of the test suite.
#   tests/checks/install_switch_check.sh USER
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (it installs packages)" >&2; exit 2; }
user="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
home="$(getent passwd "$user" | cut -d: -f6)" || fail "no user $user on this system"
export DEBIAN_FRONTEND=noninteractive

# The as_root of docs/packaging.md, as it is defined there.
as_root_function="$(mktemp /tmp/readme-as-root.XXXXXX.sh)"
work="$(mktemp -d)"
trap 'rm -rf "$as_root_function" "$work"' EXIT
. "$repo/tests/checks/readme_blocks.sh"
readme_function "$repo/docs/packaging.md" as_root >"$as_root_function"
grep -q '^}' "$as_root_function" || fail "no as_root function found in docs/packaging.md"
chmod 644 "$as_root_function"
deb="$(cd "$home/polyedit" && ls ./build-package/polyedit_*_"$(dpkg --print-architecture)".deb)"

# Runs COMMANDS as the user in a login shell in the clone, with that as_root defined.
as_user() {
  sudo -u "$user" -H bash -lc ". '$as_root_function' && cd ~/polyedit && set -euxo pipefail && $1" </dev/null
}
# What the user's login shell runs as polyedit, and the manual page man shows.
expect_found() {
  local program page
  program="$(sudo -u "$user" -H bash -lc 'command -v polyedit' </dev/null || true)"
  page="$(cd / && sudo -u "$user" -H bash -lc 'man -w polyedit' </dev/null || true)"  # its errors go to the log
  [ "$program" = "$2" ] || fail "after $1, expected polyedit to be \"$2\", found \"$program\""
  # /usr/local/man is a link to /usr/local/share/man on Debian: the same page by either path.
  [ "$(readlink -f "$page")" = "$(readlink -f "$3")" ] || fail "after $1, expected man -w polyedit to find \"$3\", found \"$page\""
}
package_installed() { dpkg-query -W -f='${Status}' polyedit 2>/dev/null | grep -q 'install ok installed'; }

# Starts from no polyedit at all, as a user would who switches for the first time.
for copy in /usr/bin/polyedit /usr/local/bin/polyedit "$home/.local/bin/polyedit" "$home/polyedit/build/install_manifest.txt"; do
  [ ! -e "$copy" ] || fail "$copy is there before the check: remove the package and the hand installs first"
done

echo "== switching: the package, then ~/.local"
as_user "as_root apt-get install -y $deb"
expect_found "the package's install" /usr/bin/polyedit /usr/share/man/man1/polyedit.1.gz
as_user "as_root apt-get remove -y polyedit && cmake --install build --prefix ~/.local"
! package_installed || fail "the package is still installed after apt-get remove"
expect_found "removing the package and installing in ~/.local" "$home/.local/bin/polyedit" "$home/.local/share/man/man1/polyedit.1"

echo "== a second install from the tree while the first is in place"
status=0
out="$(as_user "as_root cmake --install build" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "expected an install into /usr/local while ~/.local's is in place to be refused, it passed: $out"
grep -q "the last install from this tree is still in place" <<<"$out" || fail "expected the refusal to say why, found: $out"
[ ! -e /usr/local/bin/polyedit ] || fail "the refused install wrote /usr/local/bin/polyedit"

echo "== with the ~/.local copy in place, the package's check names it"
status=0
out="$(as_user "as_root tests/checks/package_install_check.sh $deb" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "expected package_install_check.sh to fail while ~/.local/bin/polyedit shadows the package, it passed: $out"
grep -q "$home/.local/bin/polyedit shadows the package" <<<"$out" || fail "expected the check to name the shadowing copy, found: $out"
if package_installed; then dpkg -r polyedit >/dev/null; fi

echo "== switching: ~/.local, then the package"
as_user "cmake --build build --target uninstall"
[ -z "$(find "$home/.local" ! -type d -name '*polyedit*')" ] || fail "the uninstall left $(find "$home/.local" ! -type d -name '*polyedit*')"
as_user "as_root tests/checks/package_install_check.sh $deb"
as_user "as_root apt-get install -y $deb"
expect_found "uninstalling ~/.local's and installing the package" /usr/bin/polyedit /usr/share/man/man1/polyedit.1.gz
as_user "as_root apt-get remove -y polyedit"

echo "== in one running shell: /usr/local, then the package; hash -r finds it"
out="$(as_user "as_root cmake --install build && hash polyedit && as_root cmake --build build --target uninstall &&
                as_root apt-get install -y $deb >/dev/null && echo \"remembered: \$(hash -t polyedit)\" &&
                hash -r && echo \"after hash -r: \$(command -v polyedit)\" && as_root apt-get remove -y polyedit >/dev/null" 2>/dev/null)" ||
  fail "the switch in one shell failed: $out"
grep -qx "remembered: /usr/local/bin/polyedit" <<<"$out" || fail "expected the shell to remember the removed /usr/local/bin/polyedit, so that hash -r is needed, found: $out"
grep -qx "after hash -r: /usr/bin/polyedit" <<<"$out" || fail "expected the shell to find /usr/bin/polyedit after hash -r, found: $out"

echo "== switching: /usr/local, then ~/.local"
as_user "as_root cmake --install build"
expect_found "an install into /usr/local" /usr/local/bin/polyedit /usr/local/share/man/man1/polyedit.1
status=0
out="$(as_user "cmake --install build --prefix ~/.local" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "expected an install into ~/.local while /usr/local's is in place to be refused, it passed"
[ ! -e "$home/.local/bin/polyedit" ] || fail "the refused install wrote $home/.local/bin/polyedit"
status=0
out="$(as_user "cmake --build build --target uninstall" 2>&1)" || status=$?
[ "$status" -ne 0 ] && grep -q "could not be removed" <<<"$(tr -s ' \n' ' ' <<<"$out")" ||
  fail "expected the uninstall without root of root's install to fail, saying so, found status $status: $out"
[ -e /usr/local/bin/polyedit ] || fail "the failed uninstall removed /usr/local/bin/polyedit"
as_user "as_root cmake --build build --target uninstall && cmake --install build --prefix ~/.local"
[ ! -e /usr/local/bin/polyedit ] && [ ! -e /usr/local/share/man/man1/polyedit.1 ] || fail "the uninstall left files in /usr/local"
expect_found "uninstalling /usr/local's and installing in ~/.local" "$home/.local/bin/polyedit" "$home/.local/share/man/man1/polyedit.1"
as_user "cmake --build build --target uninstall"

echo "== a user whom sudo refuses gets as_root's message, with a terminal and without"
mv /etc/sudoers.d/"$user" "$work/sudoers"
status=0
"$repo/tests/checks/as_root_check.sh" "$user" || status=$?
mv "$work/sudoers" /etc/sudoers.d/"$user"
[ "$status" -eq 0 ] || fail "as_root_check.sh $user failed with status $status"
echo "PASS: the installs switch cleanly in every order, one running shell finds the new one after hash -r, and as_root says what to do where sudo refuses"

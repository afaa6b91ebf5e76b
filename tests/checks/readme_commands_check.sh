#!/usr/bin/env bash
# Runs the install and package commands of docs/packaging.md as written, in order: the shell
# blocks of "Building, installing and removing by hand" and "A Debian package", first as root, then as
# a new user who has sudo, who then switches between the installs (install_switch_check.sh). For
# a fresh Debian root (ci/fresh-root-check.sh 13 THIS); it changes the machine's packages
# and users, so it is not part of the test suite.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (it adds a user and installs packages)" >&2; exit 2; }
fail() { echo "FAIL: $*" >&2; exit 1; }

. "$repo/tests/checks/readme_blocks.sh"
script="$(mktemp /tmp/readme-commands.XXXXXX.sh)"
trap 'rm -f "$script"' EXIT
{
  echo "set -euxo pipefail"
  readme_commands "$repo/docs/packaging.md" "Building, installing and removing by hand"
  readme_commands "$repo/docs/packaging.md" "A Debian package"
} >"$script"
chmod 755 "$script"
grep -q 'apt-get install "$deb"' "$script" || fail "no package commands found in docs/packaging.md"

# A user answers apt-get's questions with yes.
echo "== as root"
(cd "$repo" && bash "$script" < <(yes))

echo "== as a user with sudo"
export DEBIAN_FRONTEND=noninteractive
command -v sudo >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo >/dev/null; }
id newcomer >/dev/null 2>&1 || useradd --create-home --shell /bin/bash newcomer
echo "newcomer ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer
chmod 440 /etc/sudoers.d/newcomer
rm -rf /home/newcomer/polyedit
git clone -q "$repo" /home/newcomer/polyedit
chown -R newcomer: /home/newcomer/polyedit
# So that the user's own run installs them again, through sudo.
apt-get remove -y -qq lintian autopkgtest >/dev/null
sudo -u newcomer -H bash -c "cd ~/polyedit && bash '$script' < <(yes)"

"$repo/tests/checks/install_switch_check.sh" newcomer
echo "PASS: the install and package commands of docs/packaging.md work as root and through sudo"

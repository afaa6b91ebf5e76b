#!/usr/bin/env bash
# scripts/setup.sh as an ordinary user. Without sudo and with packages missing it names exactly
# the missing ones, gives the command to run as root and fails without claiming to install;
# with nothing missing it succeeds silently. Through sudo it installs with apt-get build-dep,
# and removes its log once the steps have passed, keeping it when one fails.
# What each step wants comes from debian/control: the real file, checked against dpkg's own
# reading of it (dpkg-checkbuilddeps on an empty package database), and a fixture of the odd
# forms a control file may take. dpkg-query, dpkg, apt-get and sudo are stand-ins.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/counting_check.sh"

# A copy of setup.sh beside a debian/control, readable by the unprivileged user wherever the
# clone lives (under /root, say).
make_tree() {
  local tree="$1" control="$2"
  mkdir -p "$tree/scripts" "$tree/debian"
  cp "$repo/scripts/setup.sh" "$tree/scripts/setup.sh"
  cp "$control" "$tree/debian/control"
  chmod -R a+rX "$tree"
}
make_tree "$work/real" "$repo/debian/control"

bin="$work/bin"
mkdir -m 755 "$bin"
# Only what the script needs, so neither sudo nor apt-get can be found unless a test adds one.
for tool in bash id grep cat awk dirname mktemp tail rm env; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
# dpkg-query prints the package database the test wrote; dpkg names the architecture.
installed="$work/installed"
printf '#!/bin/bash\ncat %q\n' "$installed" >"$bin/dpkg-query"
printf '#!/bin/bash\necho amd64\n' >"$bin/dpkg"
chmod 755 "$bin/dpkg-query" "$bin/dpkg"
tmp="$work/tmp"
mkdir -m 1777 "$tmp"

# Runs a tree's setup.sh as an unprivileged user (nobody, when we are root) with PATH=$bin.
as_user() {
  local tree="$1"
  shift
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$bin" TMPDIR="$tmp" bash "$tree/scripts/setup.sh" "$@"
  else
    env -i PATH="$bin" TMPDIR="$tmp" bash "$tree/scripts/setup.sh" "$@"
  fi
}

# Writes the package database: "installed NAME PROVIDES" a line, as setup.sh asks dpkg-query.
database() {
  : >"$installed"
  local name
  for name in "$@"; do echo "installed $name " >>"$installed"; done
}

# The command a step gives to run as root: the build step installs its packages by name, the
# others as build dependencies.
root_command() {
  local tree="$1" step="$2" profiles="$3" wanted="$4"
  if [ "$step" = build ]; then
    echo "apt-get update && apt-get install --no-install-recommends $wanted"
  else
    echo "apt-get update && apt-get build-dep --no-install-recommends -P $profiles $tree"
  fi
}

# Runs a step with packages missing and no sudo; it must fail naming exactly WANTED.
expect_missing() {
  local tree="$1" step="$2" profiles="$3" wanted="$4"
  local status=0 out
  out="$(as_user "$tree" "$step" 2>&1)" || status=$?
  local case="$step in $(basename "$tree")"
  [ "$status" -ne 0 ] || fail "$case: expected a failure with packages missing, found exit status 0"
  [ "$status" -ne 127 ] || fail "$case: exit status 127, a command was not found: $out"
  ! grep -q "Installing" <<<"$out" || fail "$case: claims to install: $out"
  grep -q "sudo is not available" <<<"$out" || fail "$case: does not say why: $out"
  local named
  named="$(sed -n 's/^polyedit needs these Debian packages, which are not installed: //p' <<<"$out")"
  [ "$named" = "$wanted" ] || fail "$case: expected the missing packages \"$wanted\", found \"$named\""
  grep -qxF "  $(root_command "$tree" "$step" "$profiles" "$wanted")" <<<"$out" \
    || fail "$case: expected the command \"$(root_command "$tree" "$step" "$profiles" "$wanted")\" to run as root, found: $out"
}

expect_nothing_missing() {
  local tree="$1" step="$2" out
  if ! out="$(as_user "$tree" "$step" 2>&1)"; then
    fail "$step in $(basename "$tree"): expected success with nothing missing, found a failure: $out"
  elif [ -n "$out" ]; then
    fail "$step in $(basename "$tree"): expected silence with nothing missing, found: $out"
  fi
}

# dpkg's reading of the real debian/control for some profiles on an empty package database:
# the names of what a build would lack, without versions or architecture qualifiers. dpkg 1.22
# writes "unmet" in lower case. debhelper-compat is no package's name: debhelper provides it,
# and is named instead; building the program alone (the build step) does not need it.
command -v dpkg-checkbuilddeps >/dev/null || { echo "FAIL: dpkg-checkbuilddeps (dpkg-dev) is needed" >&2; exit 1; }
dpkg_unmet() {
  local empty="$work/empty-dpkg"
  mkdir -p "$empty/info" "$empty/updates"
  : >"$empty/status"
  dpkg-checkbuilddeps --admindir="$empty" -P "$1" "$repo/debian/control" 2>&1 |
    sed -n 's/.*[Uu]nmet build dependencies: //p' | sed -E 's/ \([^)]*\)//g; s/:[a-z0-9-]+//g' |
    if [ "$2" = build ]; then sed -E 's/ debhelper-compat( |$)/\1/'; else sed -E 's/ debhelper-compat( |$)/ debhelper\1/'; fi
}

# The steps and their build profiles.
steps=(
  "build nocheck"
  "test pkg.polyedit.test"
  "coverage pkg.polyedit.test,pkg.polyedit.coverage"
  "mutation pkg.polyedit.test,pkg.polyedit.mutation"
  "package pkg.polyedit.package"
)
for entry in "${steps[@]}"; do
  read -r step profiles <<<"$entry"
  read -r -a wanted <<<"$(dpkg_unmet "$profiles" "$step")"
  [ ${#wanted[@]} -gt 1 ] || { fail "$step: dpkg-checkbuilddeps named nothing for $profiles"; continue; }
  database
  expect_missing "$work/real" "$step" "$profiles" "${wanted[*]}"
  # Everything but the first, then everything but the last: only that one is missing.
  database "${wanted[@]:1}"
  expect_missing "$work/real" "$step" "$profiles" "${wanted[0]}"
  database "${wanted[@]:0:${#wanted[@]}-1}"
  expect_missing "$work/real" "$step" "$profiles" "${wanted[${#wanted[@]}-1]}"
  database "${wanted[@]}"
  expect_nothing_missing "$work/real" "$step"
done

# debhelper-compat is virtual: the installed debhelper provides it. A package whose files are
# gone but whose configuration stays is not installed.
read -r -a wanted <<<"$(dpkg_unmet pkg.polyedit.package package)"
database $(printf '%s\n' "${wanted[@]}" | grep -vx 'debhelper\|cmake')
echo "installed debhelper debhelper-compat (= 12), debhelper-compat (= 13), dh-sequence-dwz" >>"$installed"
echo "config-files cmake " >>"$installed"
expect_missing "$work/real" package pkg.polyedit.package cmake

# A fixture with the forms the real file may come to use: alternatives, architecture
# qualifiers and lists, restriction lists of one or more profiles, comment lines inside the
# field, the -Arch and -Indep fields, and fields that are not build dependencies.
cat >"$work/fixture-control" <<'EOF'
Source: fixture
Build-Depends: debhelper-compat (= 13),
               plain,
               first-choice | second-choice,
               with-version (>= 1.2),
               qualified:native,
# a comment line in the middle of the field
               only-amd64 [amd64],
               not-amd64 [!amd64],
               only-i386 [i386],
               checking <!nocheck>,
               testing <pkg.polyedit.test>,
               coverage-or-checking <pkg.polyedit.coverage> <!nocheck>,
               testing-and-checking <pkg.polyedit.test !nocheck>,
               packaging-only <pkg.polyedit.package>
Build-Depends-Arch: arch-tool
Build-Depends-Indep: indep-tool
Build-Conflicts: conflicting
Standards-Version: 4.7.2

Package: fixture
Architecture: any
Depends: runtime-only
EOF
make_tree "$work/fixture" "$work/fixture-control"
fixture_cases=(
  "build|nocheck|build-essential plain first-choice with-version qualified only-amd64 arch-tool indep-tool"
  "test|pkg.polyedit.test|build-essential debhelper plain first-choice with-version qualified only-amd64 checking testing coverage-or-checking testing-and-checking arch-tool indep-tool"
  "coverage|pkg.polyedit.test,pkg.polyedit.coverage|build-essential debhelper plain first-choice with-version qualified only-amd64 checking testing coverage-or-checking testing-and-checking arch-tool indep-tool"
  "package|pkg.polyedit.package|build-essential debhelper plain first-choice with-version qualified only-amd64 checking coverage-or-checking packaging-only arch-tool indep-tool"
)
for entry in "${fixture_cases[@]}"; do
  IFS='|' read -r step profiles wanted_line <<<"$entry"
  read -r -a wanted <<<"$wanted_line"
  database
  expect_missing "$work/fixture" "$step" "$profiles" "$wanted_line"
  # The second alternative satisfies the relation as well as the first.
  database $(printf '%s\n' "${wanted[@]}" | grep -vx first-choice) second-choice
  expect_nothing_missing "$work/fixture" "$step"
done

# Through sudo: a stand-in sudo runs the command, a stand-in apt-get records its arguments and
# fails the step named in $work/apt-fails.
printf '#!/bin/bash\n[ "$*" != "-n true" ] || exit 0  # may be used without a password\nexec "$@"\n' >"$bin/sudo"
printf '#!/bin/bash\necho "$*" >>%q\necho "apt output of $1"\n[ "$1" != "$(cat %q)" ]\n' \
  "$work/apt-calls" "$work/apt-fails" >"$bin/apt-get"
chmod 755 "$bin/sudo" "$bin/apt-get"
chmod 666 "$installed"
for failing in none update install; do
  echo "$failing" >"$work/apt-fails"
  : >"$work/apt-calls"
  chmod 666 "$work/apt-calls" "$work/apt-fails"
  database build-essential appstream libgl-dev libglu1-mesa-dev libglut-dev libx11-dev
  status=0
  out="$(as_user "$work/real" build 2>&1)" || status=$?
  log="$(sed -n 's/^Updating the package lists (log: \(.*\))$/\1/p' <<<"$out")"
  case="install through sudo, apt-get failing at $failing"
  [ -n "$log" ] || { fail "$case: expected \"Updating the package lists (log: FILE)\", found: $out"; continue; }
  expected_calls="update"
  [ "$failing" = update ] || expected_calls="$(printf 'update\ninstall -y --no-install-recommends cmake')"
  calls="$(cat "$work/apt-calls")"
  [ "$calls" = "$expected_calls" ] || fail "$case: expected apt-get to be called as \"$expected_calls\", found \"$calls\""
  if [ "$failing" = none ]; then
    [ "$status" -eq 0 ] || fail "$case: expected exit status 0, found $status: $out"
    grep -qxF "Installing 1 packages: cmake (log: $log)" <<<"$out" \
      || fail "$case: expected \"Installing 1 packages: cmake (log: $log)\", found: $out"
    [ ! -e "$log" ] || fail "$case: expected the log $log removed after the steps passed, found it left"
  else
    [ "$status" -eq 1 ] || fail "$case: expected exit status 1, found $status: $out"
    [ -s "$log" ] || fail "$case: expected the log $log kept, as the message points at it, found it gone"
    grep -qF "(the whole log is in $log)" <<<"$out" || fail "$case: the message does not point at the log: $out"
    grep -qxF "apt output of $failing" <<<"$out" || fail "$case: the log's end is not shown: $out"
    rm -f "$log"
  fi
done

# A sudo that wants a password, which the user gives when asked (sudo -v): the packages are
# installed through it, not refused.
printf '#!/bin/bash\ncase "$*" in\n  "-n true") echo "sudo: a password is required" >&2; exit 1 ;;\n  -v) echo asked >>%q; exit 0 ;;\nesac\nexec "$@"\n' \
  "$work/sudo-asked" >"$bin/sudo"
: >"$work/apt-calls"
: >"$work/sudo-asked"
chmod 666 "$work/sudo-asked"
echo none >"$work/apt-fails"
database build-essential appstream libgl-dev libglu1-mesa-dev libglut-dev libx11-dev
status=0
out="$(as_user "$work/real" build 2>&1)" || status=$?
case="sudo wanting a password"
[ "$status" -eq 0 ] || fail "$case: expected the user who can give it to be asked and the install to pass, found status $status: $out"
[ "$(cat "$work/sudo-asked")" = asked ] || fail "$case: expected sudo -v to ask once, found: $(cat "$work/sudo-asked")"
calls="$(cat "$work/apt-calls")"
[ "$calls" = "$(printf 'update\ninstall -y --no-install-recommends cmake')" ] ||
  fail "$case: expected apt-get update and install through sudo, found \"$calls\""
rm -f "$tmp"/polyedit-setup.*.log

# A sudo that refuses this user (not in the sudoers file, or no terminal to ask on): nothing is
# tried, and the step says what to run as root instead.
printf '#!/bin/bash\necho "sudo: a password is required" >&2\nexit 1\n' >"$bin/sudo"
: >"$work/apt-calls"
database build-essential appstream libgl-dev libglu1-mesa-dev libglut-dev libx11-dev
status=0
out="$(as_user "$work/real" build 2>&1)" || status=$?
case="sudo refusing"
[ "$status" -eq 1 ] || fail "$case: expected exit status 1, found $status: $out"
[ ! -s "$work/apt-calls" ] || fail "$case: expected no apt-get call, found: $(cat "$work/apt-calls")"
grep -q "that needs root, and sudo refused" <<<"$out" || fail "$case: expected it to say that sudo refused, found: $out"
grep -qxF "  apt-get update && apt-get install --no-install-recommends cmake" <<<"$out" ||
  fail "$case: expected the command to run as root, found: $out"

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "PASS"

#!/usr/bin/env bash
# Builds the Debian package twice, at different build paths and with different umasks, time
# zones and locales, and checks that the two .deb files are identical, bit for bit. Installs
# what building a package needs (scripts/setup.sh package); not part of the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
"$root/scripts/setup.sh" package
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Two copies of the files git knows or would take, at paths of different depth.
for dir in "$work/a/polyedit" "$work/b/a/much/longer/path/polyedit"; do
  mkdir -p "$dir"
  git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) | tar -C "$dir" -xf -
done
build() {  # DIR UMASK TZ LOCALE
  (cd "$1" && umask "$2" && TZ="$3" LC_ALL="$4" LANG="$4" dpkg-buildpackage -b -us -uc) >"$1.log" 2>&1 ||
    { tail -n 30 "$1.log" >&2; echo "FAIL: the build in $1 failed" >&2; exit 1; }
}
build "$work/a/polyedit" 022 UTC C.UTF-8
build "$work/b/a/much/longer/path/polyedit" 007 Pacific/Kiritimati C
first="$(ls "$work"/a/polyedit_*.deb)"
second="$(ls "$work"/b/a/much/longer/path/polyedit_*.deb)"
sha256sum "$first" "$second"
cmp "$first" "$second" || { echo "FAIL: the two builds differ" >&2; exit 1; }
echo "PASS: two builds at different paths, umasks, time zones and locales are identical"

#!/usr/bin/env bash
# The package's Depends, as dpkg-gencontrol writes them from debian/control with what
# dpkg-shlibdeps finds in the built program, name the package of every shared library the
# program needs: a Depends written by hand that forgets one, or leaves out ${shlibs:Depends},
# fails here.
#   package_depends_check.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
program="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -R "$source_dir/debian" "$work/debian"
mkdir -p "$work/debian/polyedit/usr/bin"
cp "$program" "$work/debian/polyedit/usr/bin/polyedit"
cd "$work"
dpkg-shlibdeps -Tdebian/polyedit.substvars -e debian/polyedit/usr/bin/polyedit 2>"$work/shlibdeps.log" ||
  fail "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
echo "misc:Depends=" >>debian/polyedit.substvars
control="$(dpkg-gencontrol -ppolyedit -Tdebian/polyedit.substvars -O 2>"$work/gencontrol.log")" ||
  fail "dpkg-gencontrol failed: $(cat "$work/gencontrol.log")"
depends="$(sed -n 's/^Depends: //p' <<<"$control")"
names=" $(sed -E 's/\([^)]*\)//g; s/[,|]/ /g; s/:[a-z0-9-]+//g' <<<"$depends" | tr -s ' ') "

needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
[ -n "$needed" ] || fail "no needed libraries read from $program"
missing=""
while IFS= read -r soname; do
  path="$(ldd "$program" | awk -v s="$soname" '$1 == s { print $3; exit }')"
  [ -n "$path" ] || fail "ldd does not find $soname, which $program needs"
  owner="$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null || true)"
  owner="${owner%%: *}"
  [ -n "$owner" ] || fail "$path ($soname) belongs to no package"
  case "$names" in *" ${owner%%:*} "*) ;; *) missing+=" $soname (${owner%%:*})" ;; esac
done <<<"$needed"
[ -z "$missing" ] || fail "expected the package's Depends to name the package of every library the program
needs; Depends: $depends; not named:$missing"
echo "PASS: Depends: $depends"

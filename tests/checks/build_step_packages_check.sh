#!/usr/bin/env bash
# Every header and library that building the program used comes from a package that the build
# step of scripts/setup.sh brings: one it names (debian/control's Build-Depends without the
# test and package profiles, as dpkg reads them), or one that those depend on, as installed
# here. A library the configure requires but the list forgets fails here, on a machine that
# happens to have it.
#   build_step_packages_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/package_closure.sh"
source_dir="$(cd "$1" && pwd)"
tree="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The build step's packages: what dpkg would find missing on an empty package database.
mkdir -p "$work/empty/info" "$work/empty/updates"
: >"$work/empty/status"
named="$( { dpkg-checkbuilddeps --admindir="$work/empty" -P nocheck "$source_dir/debian/control" 2>&1 || true; } |
  sed -n 's/.*[Uu]nmet build dependencies: //p' | sed -E 's/ \([^)]*\)//g; s/:[a-z0-9-]+//g; s/\|/ /g')"
[ -n "$named" ] || fail "dpkg-checkbuilddeps named no build dependency in $source_dir/debian/control"
named="${named//debhelper-compat/}"

# Those and all they depend on, among the installed packages (a virtual name: its providers).
brought="$(installed_closure "$named")"

# The files the program was built from, outside the sources: every header its objects' depfiles
# name, every library its link line names.
[ -f "$tree/CMakeFiles/polyedit.dir/link.txt" ] || fail "no link line for polyedit in $tree"
files="$( { cat "$tree"/CMakeFiles/polyedit{,_core,_window}.dir/compiler_depend.make 2>/dev/null || true
            find "$tree"/CMakeFiles/polyedit{,_core,_window}.dir -name '*.o.d' -exec cat {} + 2>/dev/null || true
            tr ' ' '\n' <"$tree/CMakeFiles/polyedit.dir/link.txt"; } |
          grep -oE '^ ?/[^ :\\]+|[ ]/[^ :\\]+' | sed 's/^ //' | sort -u)"
files="$(while IFS= read -r file; do
           case "$file" in "$source_dir"/* | "$tree"/*) continue ;; esac
           [ ! -f "$file" ] || echo "$file"
         done <<<"$files")"
checked="$(wc -l <<<"$files")"
[ "$checked" -gt 10 ] || fail "expected the headers and libraries of the build in $tree, found $checked files"
# Their packages, in one call; a path dpkg does not know is tried as what it links to, then
# without the /usr that a merged /usr adds.
owners="$(xargs -d '\n' dpkg -S <<<"$files" 2>/dev/null || true)"
extra=""
while IFS= read -r file; do
  owner="$(awk -F ': ' -v f="$file" '$2 == f { print $1; exit }' <<<"$owners")"
  [ -n "$owner" ] || owner="$( { dpkg -S "$(realpath "$file")" 2>/dev/null || dpkg -S "${file#/usr}" 2>/dev/null || true; } |
                               sed -n '1s/: .*//p')"
  [ -n "$owner" ] || fail "$file, which the build used, belongs to no package"
  for package in ${owner//,/ }; do
    grep -qxF "${package%%:*}" <<<"$brought" && continue 2
  done
  extra+=" ${owner%%:*}"
done <<<"$files"
extra="$(tr ' ' '\n' <<<"$extra" | sed '/^$/d' | sort -u | tr '\n' ' ')"
extra="${extra% }"
if [ -z "$extra" ]; then
  echo "PASS: the $checked headers and libraries of the program's build come with the build step's packages"
  exit 0
fi
# Others' files the build found by chance (an optional library of a find module) must be ones
# it does without: with those packages hidden, the program still configures and builds.
echo "The build used files of $extra, which the build step does not bring: building without them"
status=0
out="$("$source_dir/tests/install/without_packages.sh" "$extra" bash -c '
  cmake -S "$1" -B "$2" -DBUILD_TESTING=OFF && cmake --build "$2" --target polyedit -j4' \
  - "$source_dir" "$work/without" 2>&1)" || status=$?
[ "$status" -ne 77 ] || { echo "$out"; exit 77; }
[ "$status" -eq 0 ] || fail "expected the program to build without $extra, which the build step does not
bring, found it needs them:
$(tail -n 20 <<<"$out")"
echo "PASS: the $checked headers and libraries of the program's build come with the build step's packages, but for $extra, which it builds without"

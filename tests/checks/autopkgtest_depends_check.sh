#!/usr/bin/env bash
# The autopkgtest's Depends provide every command it runs, as autopkgtest installs them: those
# packages, what they depend on (Depends and Pre-Depends, no Recommends) and the essential ones.
# debian/tests/installed-editor runs as written, under strace, in a mount namespace of its own
# where the built program, its page and its desktop files are installed as the package puts
# them and dpkg knows a package polyedit that holds them; every program it starts that is not
# its own build's must come from a package so provided. Exits 77 where no such namespace can
# be made.
#   autopkgtest_depends_check.sh SOURCE_DIR BUILD_DIR PROGRAM
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/package_closure.sh"
source_dir="$(cd "$1" && pwd)"
tree="$(cd "$2" && pwd)"
program="$(realpath "$3")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# The package a file belongs to, tried also as what it links to and without a merged /usr's /usr.
owner_of() {
  local owner
  owner="$(dpkg -S "$1" 2>/dev/null || dpkg -S "$(realpath "$1")" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null || true)"
  echo "${owner%%: *}"
}
command -v strace >/dev/null || { echo "SKIP: strace is not installed (Debian package strace)"; exit 77; }
if [ "$(id -u)" -eq 0 ]; then as=(unshare -m --propagation private); else as=(unshare -r -m --propagation private); fi
err="$("${as[@]}" mount -t tmpfs polyedit-probe "$work" 2>&1)" ||
  { echo "SKIP: no mount namespace of its own for this user (${as[*]} said: $err)"; exit 77; }

# The source as the test sees it, and what the package installs, where it installs it.
mkdir "$work/source" "$work/tmp"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/source" -xf -
app=org.example.polyedit
files=("/usr/bin/polyedit|$program" "/usr/share/man/man1/polyedit.1|$source_dir/docs/polyedit.1"
       "/usr/share/applications/$app.desktop|$source_dir/data/$app.desktop"
       "/usr/share/metainfo/$app.metainfo.xml|$tree/$app.metainfo.xml"
       "/usr/share/icons/hicolor/scalable/apps/$app.svg|$source_dir/data/$app.svg")
for entry in "${files[@]}"; do [ -f "${entry#*|}" ] || fail "expected ${entry#*|} to install as ${entry%%|*}, found none"; done

# Runs the test in its namespace, with the packages HIDDEN (a list, or none) removed for it.
run_installed_editor() {
  local wrapper=()
  [ -z "$1" ] || wrapper=("$source_dir/tests/install/without_packages.sh" "$1")
  rm -rf "$work/tmp" "$work/layers"
  mkdir "$work/tmp" "$work/layers"
  local status=0
  "${wrapper[@]}" "${as[@]}" bash -c '
    set -euo pipefail
    work="$1"
    shift
    layers="$work/layers"
    mount -t tmpfs polyedit-layers "$layers"
    # Each folder the package writes into, as an overlay whose changes go with the namespace.
    for dir in /usr/bin /usr/share/man/man1 /usr/share/applications /usr/share/metainfo \
               /usr/share/icons/hicolor/scalable/apps /var/lib/dpkg; do
      mkdir -p "$dir" "$layers/upper$dir" "$layers/work$dir"
      mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layers/upper$dir,workdir=$layers/work$dir" "$dir"
    done
    # An ordinary user is root in its namespace, but not the owner of the system folders there.
    if ! : 2>/dev/null >/var/lib/dpkg/info/polyedit.list; then
      echo "SKIP: the package'"'"'s folders cannot be written in this user'"'"'s namespace"
      exit 77
    fi
    for entry in "$@"; do
      install -m "$(case "${entry%%|*}" in /usr/bin/*) echo 755 ;; *) echo 644 ;; esac)" "${entry#*|}" "${entry%%|*}"
      echo "${entry%%|*}" >>/var/lib/dpkg/info/polyedit.list
    done
    printf "\nPackage: polyedit\nStatus: install ok installed\nArchitecture: %s\nVersion: 1.0\nDescription: stand-in\n" \
      "$(dpkg --print-architecture)" >>/var/lib/dpkg/status
    cd "$work/source"
    AUTOPKGTEST_TMP="$work/tmp" strace -f --seccomp-bpf -qq -e trace=execve -e signal=none -o "$work/exec.log" \
      sh debian/tests/installed-editor >"$work/test.log" 2>&1
  ' - "$work" "${files[@]}" >"$work/namespace.log" 2>&1 || status=$?
  [ "$status" -ne 77 ] || { cat "$work/namespace.log"; exit 77; }
  return "$status"
}

run_installed_editor "" ||
  { tail -n 30 "$work/test.log" "$work/namespace.log" >&2; fail "debian/tests/installed-editor failed (above)"; }

# The programs it started, but those of its own build, of the source (by relative paths) and
# the package's own.
started="$(sed -n 's/^[0-9]* *execve("\([^"]*\)".*) = 0$/\1/p' "$work/exec.log" | sort -u |
           grep '^/' | grep -v -e "^$work/" -e "^$source_dir/" -e '^/usr/bin/polyedit$' || true)"
[ "$(wc -l <<<"$started")" -gt 5 ] || fail "expected strace to see the test start its commands, found: $started"

# What autopkgtest installs: the test's Depends (polyedit: the packages of the program's
# libraries), what they depend on, and the essential packages.
depends="$(awk '/^Depends:/ { f = 1; sub(/^Depends:/, "") } /^[A-Z][A-Za-z-]*:/ && !/^Depends:/ { f = 0 } f' \
           "$source_dir/debian/tests/control" | tr ',\n' '  ')"
libraries="$(ldd "$program" | awk '$3 ~ /^\// { print $3 }' | while IFS= read -r library; do owner_of "$library"; done |
             sed 's/:.*//' | sort -u | tr '\n' ' ')"
essential="$(dpkg-query -W -f='${Essential} ${Package}\n' | awk '$1 == "yes" { print $2 }' | tr '\n' ' ')"
named="${depends//polyedit/} $libraries $essential"
brought="$(installed_closure "$named")"

# The commands from other packages: the test must pass without those packages, not starting them.
missing=""
extra=""
while IFS= read -r path; do
  owner="$(owner_of "$path")"
  [ -n "$owner" ] || fail "$path, which the autopkgtest started, belongs to no package"
  for package in ${owner//,/ }; do
    grep -qxF "${package%%:*}" <<<"$brought" && continue 2
  done
  missing+="  $path, from $owner"$'\n'
  extra+=" ${owner%%:*}"
done <<<"$started"
count="$(wc -l <<<"$started")"
if [ -z "$missing" ]; then
  echo "PASS: the $count programs the autopkgtest started come with its Depends"
  exit 0
fi
extra="$(tr ' ' '\n' <<<"$extra" | sed '/^$/d' | sort -u | tr '\n' ' ')"
extra="${extra% }"
echo "The autopkgtest started programs its Depends do not provide:"
echo -n "$missing"
echo "Running it again without $extra"
run_installed_editor "$extra" ||
  fail "expected the autopkgtest's Depends to provide every command it needs; without $extra it fails:
$(tail -n 30 "$work/test.log")"
echo "PASS: the $count programs the autopkgtest started come with its Depends, but for $extra, which it does without"

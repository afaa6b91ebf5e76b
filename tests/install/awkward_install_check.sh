#!/usr/bin/env bash
# `cmake --install` and the uninstall target where they are easily got wrong: source, build and
# install paths that hold a space, a tree built with -DBUILD_TESTING=OFF (no test in it), a
# staged install under DESTDIR, prefixes one of which starts the other (p and pp), a first
# install whose record cannot be written, an uninstall that fails part-way, and the installed
# files' modes (the page readable, the program runnable by every user).
#   awkward_install_check.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
files_under() { (cd "$1" && find . ! -type d | LC_ALL=C sort); }
# Another user: nobody as root; as an ordinary user, none (those cases take another way).
as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent "$@"; }
root=0
[ "$(id -u)" -ne 0 ] || root=1

source="$work/source dir"
mkdir "$source"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$source" -xf -
tree="$work/build dir"
out="$(cmake -S "$source" -B "$tree" -DBUILD_TESTING=OFF 2>&1)" || fail "the configure failed: $out"
cmake --build "$tree" -j4 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the build failed"; }
programs="$(cd "$tree" && find . -maxdepth 2 -type f -perm -u+x ! -path './CMakeFiles/*' | LC_ALL=C sort)"
[ "$programs" = ./polyedit ] || fail "expected -DBUILD_TESTING=OFF to build the program alone, found: $programs"
ctest --test-dir "$tree" -N | grep -qx 'Total Tests: 0' || fail "expected no test with -DBUILD_TESTING=OFF, found: $(ctest --test-dir "$tree" -N)"

# A staged install writes under DESTDIR alone, as the prefix's files; its uninstall removes them.
stage="$work/stage area"
out="$(DESTDIR="$stage" cmake --install "$tree" --prefix "/opt/poly edit" 2>&1)" || fail "the staged install failed: $out"
[ "$(files_under "$stage")" = "$(listed "./opt/poly edit/")" ] || fail "expected the staged install to write
$(listed "./opt/poly edit/")
found
$(files_under "$stage")"
[ ! -e "/opt/poly edit" ] || fail "the staged install wrote into /opt/poly edit itself"
out="$(DESTDIR="$stage" cmake --install "$tree" --prefix "/opt/poly edit" 2>&1)" ||
  fail "expected the same staged install again to pass, found: $out"
out="$(cmake --build "$tree" --target uninstall 2>&1)" || fail "the staged install's uninstall failed: $out"
[ -z "$(files_under "$stage")" ] || fail "expected the uninstall to remove the staged files, found: $(files_under "$stage")"

# The modes of what is installed, under a umask that would keep them from others.
prefix="$work/p"
out="$(umask 077 && cmake --install "$tree" --prefix "$prefix" 2>&1)" || fail "the install into $prefix failed: $out"
for file in "${installed[@]}"; do
  mode="$(stat -c %A "$prefix/$file")"
  case "$file" in bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac
  [ "$mode" = "$want" ] || fail "expected $file installed as $want, found $mode"
done
out="$(cmake --build "$tree" --target uninstall 2>&1)" || fail "the uninstall failed: $out"
chmod -R go+rX "$prefix"  # its folders, for the other user below

# Prefixes where one is the start of the other: an install in either is another install.
for pair in "p pp" "pp p"; do
  read -r first second <<<"$pair"
  out="$(cmake --install "$tree" --prefix "$work/$first" 2>&1)" || fail "the install into $first failed: $out"
  status=0
  out="$(cmake --install "$tree" --prefix "$work/$second" 2>&1)" || status=$?
  [ "$status" -ne 0 ] && grep -q "the last install from this tree is still in place" <<<"$out" ||
    fail "expected an install into $second while $first's is in place to be refused, found status $status: $out"
  [ -z "$(find "$work/$second" ! -type d 2>/dev/null)" ] || fail "the refused install into $second wrote: $(find "$work/$second" ! -type d)"
  out="$(cmake --build "$tree" --target uninstall 2>&1)" || fail "the uninstall from $first failed: $out"
done

# A first install whose record cannot be written would leave files the uninstall cannot find:
# refused before it writes. As root, nobody's install from root's tree into a folder of
# nobody's; as an ordinary user, from the tree made read-only.
mine="$work/mine"
mkdir -m 777 "$mine"
status=0
if [ "$root" -eq 1 ]; then
  out="$(as_other cmake --install "$tree" --prefix "$mine" 2>&1)" || status=$?
else
  chmod a-w "$tree"
  out="$(cmake --install "$tree" --prefix "$mine" 2>&1)" || status=$?
  chmod u+w "$tree"
fi
[ "$status" -ne 0 ] && grep -q "install_manifest.txt cannot be written" <<<"$(tr -s ' \n' ' ' <<<"$out")" ||
  fail "expected a first install whose record cannot be written to be refused, saying so, found status $status: $out"
[ -z "$(find "$mine" ! -type d)" ] || fail "the refused install wrote: $(find "$mine" ! -type d)"
rm -f "$tree/install_manifest.txt"

# An uninstall that fails part-way removes what it can, says so for those, and keeps the rest on
# its record: an install elsewhere is still refused, and the next uninstall removes the rest.
# As root, nobody may remove the program alone (its folder is nobody's); as an ordinary user,
# all but the page (its folder made read-only).
out="$(cmake --install "$tree" --prefix "$prefix" 2>&1)" || fail "the install into $prefix failed: $out"
status=0
if [ "$root" -eq 1 ]; then
  chown 65534 "$prefix/bin"
  chmod o+w "$tree"  # so that only the uninstall itself keeps the record
  out="$(as_other cmake --build "$tree" --target uninstall 2>&1)" || status=$?
  chmod o-w "$tree"
  removed=("$prefix/bin/polyedit")
else
  chmod a-w "$prefix/share/man/man1"
  out="$(cmake --build "$tree" --target uninstall 2>&1)" || status=$?
  chmod u+w "$prefix/share/man/man1"
  removed=()
  for file in "${installed[@]}"; do [ "$file" = share/man/man1/polyedit.1 ] || removed+=("$prefix/$file"); done
fi
[ "$status" -ne 0 ] || fail "expected the part-way uninstall to fail, it passed: $out"
said="$(sed -n 's/^-- Removed //p' <<<"$out" | LC_ALL=C sort)"
[ "$said" = "$(printf '%s\n' "${removed[@]}" | LC_ALL=C sort)" ] ||
  fail "expected the part-way uninstall to say \"Removed FILE\" for $(printf '%s ' "${removed[@]}"), found: $out"
[ -f "$tree/install_manifest.txt" ] || fail "the part-way uninstall lost its record"
for file in "${installed[@]}"; do
  [ ! -e "$prefix/$file" ] || grep -qxF "$prefix/$file" "$tree/install_manifest.txt" ||
    fail "expected $prefix/$file, still in place, on the record, found: $(cat "$tree/install_manifest.txt")"
done
status=0
out="$(cmake --install "$tree" --prefix "$work/elsewhere" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "expected an install elsewhere after the part-way uninstall to be refused, it passed"
out="$(cmake --build "$tree" --target uninstall 2>&1)" || fail "the uninstall of the rest failed: $out"
[ -z "$(find "$prefix" ! -type d)" ] || fail "expected the second uninstall to remove the rest, found: $(find "$prefix" ! -type d)"
[ ! -e "$tree/install_manifest.txt" ] || fail "the second uninstall kept its record"
echo "PASS: spaces, BUILD_TESTING=OFF, DESTDIR, p and pp, an unwritable record, a part-way uninstall, modes"

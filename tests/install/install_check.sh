#!/usr/bin/env bash
# Building without the tests' packages, installing and removing by hand as docs/packaging.md says: a
# tree where GoogleTest cannot be found says that the tests are off and builds the program;
# `cmake --install` into a prefix puts exactly the program, its manual page, its desktop entry,
# metainfo and icon there: man finds the page, the program runs from the PATH until Escape, and
# the desktop's validators find nothing to say about the entry and the metainfo; a second
# install elsewhere is refused while the first is in place; an uninstall without the right to
# remove says so, names only what it kept, and keeps them; the uninstall target then removes
# exactly what was installed, saying so for each, and its record.
#   install_check.sh SOURCE_DIR RUN_UNTIL_ESCAPE
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
run_until_escape="$2"
files_under() { (cd "$1" && find . ! -type d | LC_ALL=C sort); }

# As root, nobody's uninstall below runs in this tree, whose build steps read the sources: they
# are copied to the scratch folder, since the clone may sit where nobody cannot reach (/root).
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$work/source"
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/source" -xf -
  source_dir="$work/source"
fi
tree="$work/build"
out="$(cmake -S "$source_dir" -B "$tree" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1)" || fail "the configure failed: $out"
expected="Tests are off: their packages are missing (scripts/setup.sh test installs them; as root: apt-get install libgtest-dev)"
[ "$(off_lines "$out")" = "$expected" ] || fail "expected the line \"$expected\", found \"$(off_lines "$out")\""
cmake --build "$tree" -j4 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the program did not build without GoogleTest"; }
[ -x "$tree/polyedit" ] || fail "expected $tree/polyedit after the build, found none"
ctest --test-dir "$tree" -N | grep -qx 'Total Tests: 0' || fail "expected no tests in a tree without GoogleTest, found: $(ctest --test-dir "$tree" -N)"

# A prefix that already holds others' files, which the install and the uninstall leave alone.
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$prefix/share/man/man1"
echo neighbour >"$prefix/bin/neighbour"
echo neighbour >"$prefix/share/man/man1/neighbour.1"
before="$(files_under "$prefix")"
cmake --install "$tree" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install failed"; }
added="$(comm -13 <(echo "$before") <(files_under "$prefix"))"
[ "$added" = "$(listed ./)" ] || fail "expected the install to add
$(listed ./)
found it added
$added"
[ -z "$(comm -23 <(echo "$before") <(files_under "$prefix"))" ] || fail "the install removed files of the prefix"
[ "$(LC_ALL=C sort "$tree/install_manifest.txt")" = "$(listed "$prefix/")" ] ||
  fail "expected install_manifest.txt to list the ${#installed[@]} files, found: $(cat "$tree/install_manifest.txt")"
if command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null; then
  out="$("$source_dir/tests/checks/desktop_files_check.sh" "$prefix/${installed[1]}" "$prefix/${installed[4]}" \
           "$prefix/${installed[2]}" polyedit 2>&1)" || fail "the installed desktop entry and metainfo: $out"
fi

command -v man >/dev/null || fail "man is not installed (Debian's man-db), so the manual page cannot be looked up"
page="$(man -M "$prefix/share/man" -w polyedit 2>&1)" || true
[ "$page" = "$prefix/share/man/man1/polyedit.1" ] || fail "expected man -M PREFIX/share/man -w polyedit to find $prefix/share/man/man1/polyedit.1, found: $page"

# Started by its name from the PATH, as a user starts it.
report="$(cd "$work" && PATH="$prefix/bin:$PATH" "$run_until_escape" polyedit)" ||
  fail "the installed program did not show its window and end on Escape: $report"
no_file="$("$source_dir/tests/checks/oracle_message.sh" noFileMessage)" || fail "no message to expect"
expected="$(printf "window: polyedit 500x500\nstatus: 0\n--- stdout\n%s\n--- stderr" "$no_file")"
[ "$report" = "$expected" ] || fail "expected the installed program's run to be
$expected
found
$report"

# One record per tree: an install elsewhere would leave this one behind, unknown to uninstall.
status=0
out="$(cmake --install "$tree" --prefix "$work/elsewhere" 2>&1)" || status=$?
[ "$status" -ne 0 ] || fail "expected a second install elsewhere to be refused, it passed: $out"
grep -q "the last install from this tree is still in place" <<<"$out" || fail "expected the refusal to say why, found: $out"
[ -z "$(find "$work/elsewhere" ! -type d 2>/dev/null)" ] || fail "the refused install wrote files: $(find "$work/elsewhere" ! -type d)"

# The same prefix again is no other install: it is taken, and the record stays the same.
out="$(cmake --install "$tree" --prefix "$prefix" 2>&1)" || fail "expected an install into the same prefix again to pass, found: $out"
[ "$(LC_ALL=C sort "$tree/install_manifest.txt")" = "$(listed "$prefix/")" ] ||
  fail "expected the record to list the same ${#installed[@]} files after installing again, found: $(cat "$tree/install_manifest.txt")"

# A record that cannot be written would lose the install it records: refused before writing.
# As root (whose test -w ignores modes), nobody's install into the same prefix; as an ordinary
# user, one with the record made read-only.
status=0
if [ "$(id -u)" -eq 0 ]; then
  out="$(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent \
           cmake --install "$tree" --prefix "$prefix" 2>&1)" || status=$?
else
  chmod a-w "$tree/install_manifest.txt"
  out="$(cmake --install "$tree" --prefix "$prefix" 2>&1)" || status=$?
  chmod u+w "$tree/install_manifest.txt"
fi
[ "$status" -ne 0 ] && grep -q "install_manifest.txt cannot be written" <<<"$(tr -s ' \n' ' ' <<<"$out")" ||
  fail "expected an install whose record cannot be written to be refused, saying so, found status $status: $out"

# An uninstall without the right to remove the files says so and fails, and keeps its record:
# as root, nobody's uninstall of root's files; as an ordinary user, one from folders made
# read-only (root's unlink ignores modes).
status=0
if [ "$(id -u)" -eq 0 ]; then
  out="$(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent \
           cmake --build "$tree" --target uninstall 2>&1)" || status=$?
else
  folders=("${installed[@]/#/$prefix/}")
  folders=("${folders[@]%/*}")
  chmod a-w "${folders[@]}"
  out="$(cmake --build "$tree" --target uninstall 2>&1)" || status=$?
  chmod u+w "${folders[@]}"
fi
[ "$status" -ne 0 ] || fail "expected an uninstall without the right to remove the files to fail, it passed: $out"
grep -q "Not uninstalled: .*could not be removed" <<<"$(tr -s ' \n' ' ' <<<"$out")" || fail "expected the failed uninstall to say so, found: $out"
[ -f "$prefix/bin/polyedit" ] && [ -f "$tree/install_manifest.txt" ] || fail "the failed uninstall lost the program or its record"
! grep -E "Remov(ed|ing) $prefix/" <<<"$out" || fail "expected the failed uninstall to claim no removal, found the lines above"

out="$(cmake --build "$tree" --target uninstall 2>&1)" || fail "the uninstall failed: $out"
said="$(sed -n 's/^-- Removed //p' <<<"$out" | LC_ALL=C sort)"
[ "$said" = "$(listed "$prefix/")" ] || fail "expected the uninstall to say \"Removed FILE\" for each of
$(listed "$prefix/")
found
$out"
[ "$(files_under "$prefix")" = "$before" ] || fail "expected the uninstall to leave exactly
$before
found
$(files_under "$prefix")"
[ ! -e "$tree/install_manifest.txt" ] || fail "the uninstall kept its record, install_manifest.txt"
status=0
out="$(cmake --build "$tree" --target uninstall 2>&1)" || status=$?
[ "$status" -ne 0 ] && grep -q "Nothing to uninstall" <<<"$out" || fail "expected a second uninstall to fail with \"Nothing to uninstall\", found status $status: $out"

# A record whose files are all gone (removed by hand) keeps no install in place: an install
# elsewhere is then taken, and the stale record replaced.
cmake --install "$tree" --prefix "$prefix" >/dev/null 2>&1 || fail "the install after the uninstall failed"
rm -f "${installed[@]/#/$prefix/}"
out="$(cmake --install "$tree" --prefix "$work/elsewhere" 2>&1)" || fail "expected an install elsewhere after the files were removed by hand to pass, found: $out"
[ -f "$work/elsewhere/bin/polyedit" ] && grep -qx "$work/elsewhere/bin/polyedit" "$tree/install_manifest.txt" ||
  fail "expected the install elsewhere and its record, found: $(cat "$tree/install_manifest.txt" 2>&1)"
echo "PASS: built without GoogleTest, installed, found by man, ran, removed exactly"

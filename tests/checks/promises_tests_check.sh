#!/bin/sh
# Every test that docs/promises.md names exists in the build tree, as CTest lists it when the
# tests run (the GoogleTest cases are discovered then):
#   promises_tests_check.sh CTEST BUILD_DIR PROMISES_FILE
# In its lists (the introduction before the first "## " shows the forms), a name is
# BINARY: `Suite.Test` (a gtest binary; * matches any run of characters, and `.../case` is a
# case of the name before it), or ctest: `name` for a test of CTest's own. Its lines stay
# readable in an editor: none is longer than 100 characters.
set -eu
ctest="$1" build="$2" promises="$3"
# UTF-8's continuation bytes dropped, each character counts once (× and … are two or three bytes).
long="$(LC_ALL=C sed 's/[\x80-\xbf]//g' "$promises" |
  LC_ALL=C awk -v file="$promises" 'length($0) > 100 { print file ":" FNR ": " length($0) " characters" }')"
if [ -n "$long" ]; then
  printf 'FAIL: expected no line over 100 characters in %s; found:\n%s\n' "$promises" "$long" >&2
  exit 1
fi
listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
"$ctest" --test-dir "$build" -N -V >"$listing" 2>&1 || { cat "$listing" >&2; echo "FAIL: ctest -N failed in $build" >&2; exit 1; }
# The file as one line, so that a name wrapped onto the next line is still seen whole.
tr '\n' ' ' <"$promises" | awk -v listing="$listing" -v file="$promises" '
  function glob(p,   r, i, c) {  # the glob p as an anchored regular expression
    r = "^"
    for (i = 1; i <= length(p); i++) {
      c = substr(p, i, 1)
      r = r (c == "*" ? ".*" : c ~ /[][\\.^$+?(){}|\/]/ ? "\\" c : c)
    }
    return r "$"
  }
  BEGIN {
    while ((getline line < listing) > 0) {
      if (line ~ /^[0-9]+: Test command: /) {
        sub(/^[0-9]+: Test command: /, "", line)
        binary = ""
        n = split(line, word, " ")
        for (i = 1; i <= n && binary == ""; i++) {  # past an emulator that runs the binary
          w = word[i]; gsub(/"/, "", w); sub(/.*\//, "", w)
          if (w ~ /_tests$/) binary = w
        }
      } else if (line ~ /^ *Test +#[0-9]+: /) {
        sub(/^ *Test +#[0-9]+: /, "", line)
        sub(/  # GetParam\(\) = .*/, "", line)  # what a case of a table is shown with
        names["ctest"] = names["ctest"] "\n" line
        if (binary != "") names[binary] = names[binary] "\n" line
        total++
      }
    }
    if (total == 0) { print "FAIL: ctest lists no test in the build tree" > "/dev/stderr"; exit 1 }
  }
  {
    text = substr($0, index($0, "## "))  # the lists, past the introduction that shows the forms
    while (match(text, /([a-z0-9_]+_tests|ctest): +`[^`]+`|`\.\.\.\/[^`]+`/)) {
      ref = substr(text, RSTART, RLENGTH)
      text = substr(text, RSTART + RLENGTH)
      if (ref ~ /^`\.\.\.\//) {
        if (last == "") { print "FAIL: " ref " follows no name to be a case of" > "/dev/stderr"; failed++; continue }
        name = last; sub(/\/[^\/]*$/, "", name)
        name = name substr(ref, 5, length(ref) - 5)
      } else {
        binary = ref; sub(/:.*/, "", binary)
        name = ref; sub(/^[^`]*`/, "", name); sub(/`$/, "", name)
        last = name
      }
      checked++
      if (!((binary, name) in seen)) {
        seen[binary, name] = 1
        n = split(names[binary], list, "\n")
        found = 0
        for (i = 2; i <= n && !found; i++) found = list[i] ~ glob(name)
        if (!found) {
          printf "FAIL: %s names %s: %s, which is no test %s\n", file, binary, name,
                 binary == "ctest" ? "that ctest lists" : "of " binary > "/dev/stderr"
          failed++
        }
      }
    }
  }
  END {
    if (total == 0) exit 1
    if (checked == 0) { print "FAIL: no test name found in the list" > "/dev/stderr"; exit 1 }
    if (failed) exit 1
    printf "PASS: all %d test names of the list are tests of this tree\n", checked
  }'

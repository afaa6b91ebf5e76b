#!/usr/bin/env bash
# scripts/run.sh as the README gives it: started by its path from a folder of the user's, it
# asks setup.sh for the build step, builds in build-run/ (never build/), and starts the editor
# in that folder, so it reads that folder's read.txt, with its own arguments passed on unchanged
# and its exit status returned. A copy of the script runs beside a small CMake project whose
# target polyedit is a stand-in editor that says where it runs, what it reads and what it got;
# cmake is the real one, setup.sh a stand-in.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/counting_check.sh"

tree="$work/tree"
mkdir -p "$tree/scripts"
cp "$repo/scripts/run.sh" "$tree/scripts/run.sh"
cat >"$tree/scripts/setup.sh" <<EOF
#!/bin/sh
echo "\$*" >>"$work/setup-calls"
EOF
cat >"$tree/editor.sh" <<'EOF'
#!/bin/sh
echo "folder: $PWD"
echo "read.txt: $(head -n 1 read.txt 2>/dev/null || echo none)"
for argument in "$@"; do echo "argument: [$argument]"; done
exit 3
EOF
chmod 755 "$tree/scripts/"*.sh "$tree/editor.sh"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(run_stand_in NONE)
add_custom_target(polyedit COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/editor.sh ${CMAKE_BINARY_DIR}/polyedit)
EOF

# The user's folder, with a space in its name, and its read.txt.
here="$work/my polygon"
mkdir -p "$here/sub"
printf '250\n420\n' >"$here/read.txt"

# Runs CALL (the path run.sh is started by) from FOLDER with the arguments after it.
check() {
  local name="$1" folder="$2" call="$3"
  shift 3
  rm -f "$work/setup-calls"
  local out status=0
  out="$(cd "$folder" && "$call" "$@" 2>&1)" || status=$?
  local expected argument
  expected="folder: $folder"$'\n'"read.txt: $(head -n 1 "$folder/read.txt" 2>/dev/null || echo none)"
  for argument in "$@"; do expected+=$'\n'"argument: [$argument]"; done
  local said
  said="$(grep -E '^(folder|read\.txt|argument): ' <<<"$out")"
  [ "$said" = "$expected" ] || fail "$name: expected the editor to run as
$expected
found
$said
(the whole output:
$out)"
  [ "$status" -eq 3 ] || fail "$name: expected the editor's exit status 3, found $status"
  [ "$(cat "$work/setup-calls" 2>/dev/null)" = build ] ||
    fail "$name: expected setup.sh to be asked for the build step once, found: $(cat "$work/setup-calls" 2>/dev/null)"
  [ -x "$tree/build-run/polyedit" ] || fail "$name: expected the editor built in build-run/, found none there"
  [ ! -e "$tree/build" ] || fail "$name: expected build/ left alone, found it made"
}

check "by its full path, with -geometry" "$here" "$tree/scripts/run.sh" -geometry 300x200-0+5
check "by a relative path, with odd arguments" "$here/sub" ../../tree/scripts/run.sh "" "two words" '$HOME' -display :9
check "from the repository's root" "$tree" scripts/run.sh

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "PASS: scripts/run.sh builds in build-run/ and starts the editor in the caller's folder with its arguments"

#!/usr/bin/env bash
# A required library that is missing stops the configure where it is looked for, naming it,
# before any target is set up: each one's package is hidden in turn (without_packages.sh) and
# the program's configure must fail with CMake's "Could NOT find NAME". Exits 77 where this
# user cannot hide packages.
#   required_libraries_check.sh SOURCE_DIR
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The name CMake looks for, and the Debian package that holds it.
cases=(
  "OpenGL libgl-dev"
  "GLU libglu1-mesa-dev"
  "GLUT libglut-dev"
  "X11 libx11-dev"
)
for entry in "${cases[@]}"; do
  read -r name package <<<"$entry"
  rm -rf "$work/tree"
  status=0
  out="$("$source_dir/tests/install/without_packages.sh" "$package" \
           cmake -S "$source_dir" -B "$work/tree" -DBUILD_TESTING=OFF 2>&1)" || status=$?
  [ "$status" -ne 77 ] || { echo "$out"; exit 77; }
  first_error="$(sed -n '/^CMake Error/,/^$/p' <<<"$out" | sed -n '1,/^$/p')"
  if [ "$status" -eq 0 ]; then
    fail "$name hidden ($package): expected the configure to stop, it passed"
  elif ! grep -q "Could NOT find $name\b" <<<"$first_error"; then
    fail "$name hidden ($package): expected the configure to stop with \"Could NOT find $name\", found:
$first_error"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "PASS: each missing required library stops the configure, named"

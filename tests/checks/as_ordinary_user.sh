#!/usr/bin/env bash
# Runs a test binary as an ordinary user: as nobody when started by root, whose open ignores
# file modes, or else as the user who started it. The binary runs from a copy in a folder of
# its own, so nobody needs no access to the build tree.
#   tests/checks/as_ordinary_user.sh BINARY [ARGUMENTS...]
# A binary built with gcc's coverage counters writes them beside its objects, where nobody
# cannot write (a tree under /root, say): nobody's counts go to the copy's folder instead and
# are added to the tree's once the run is over (the coverage build runs this test alone).
set -uo pipefail
binary="$1"
shift
[ "$(id -u)" -eq 0 ] || exec "$binary" "$@"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$binary" "$work/"
mkdir -m 777 "$work/counts"
(cd "$work" && setpriv --reuid=65534 --regid=65534 --clear-groups \
   env HOME="$work" GCOV_PREFIX="$work/counts" GCOV_PREFIX_STRIP=0 "$work/$(basename "$binary")" "$@")
status=$?

# Adds each count file nobody wrote to the tree's own, or puts it there if the tree has none.
while IFS= read -r -d '' counts; do
  target="${counts#"$work/counts"}"
  merge="$(mktemp -d)"
  mkdir "$merge/ours" "$merge/theirs"
  cp "$counts" "$merge/theirs/c.gcda"
  if [ -f "$target" ]; then
    cp "$target" "$merge/ours/c.gcda"
    gcov-tool merge -o "$merge/sum" "$merge/ours" "$merge/theirs" >/dev/null &&
      cp "$merge/sum/c.gcda" "$target" || { echo "could not add nobody's counts to $target" >&2; status=1; }
  else
    cp "$counts" "$target" || status=1
  fi
  rm -rf "$merge"
done < <(find "$work/counts" -name '*.gcda' -print0)
exit "$status"

#!/usr/bin/env bash
# A developer's tool, not a gate: builds with gcc's coverage counters, runs the whole normal
# suite on Xvfb, merges the counters of every build of the library (the trace-level one too)
# and of the forked children, writes an HTML report to build-coverage/coverage/index.html and
# ends with one line: "coverage of src/: lines L%, branches B%". A test that fails fails the
# script too, after the report.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tree="$root/build-coverage"
"$root/scripts/setup.sh" test
"$root/scripts/setup.sh" coverage
cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DPOLYEDIT_COVERAGE=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$tree" -j"$(nproc)"
# The notes (.gcno) of objects the build no longer makes, left by an earlier build of this tree
# (a source moved to another library, say), would be merged with the current ones and stop
# gcovr: only those of the objects in the compile database stay.
python3 - "$tree" <<'EOF'
import json, os, shlex, sys
tree = sys.argv[1]
def output(entry):  # what the compiler writes: the argument of -o
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return os.path.normpath(os.path.join(entry["directory"], words[words.index("-o") + 1]))
with open(os.path.join(tree, "compile_commands.json")) as database:
    objects = {output(entry) for entry in json.load(database)}
for folder, _, names in os.walk(tree):
    for name in names:
        if name.endswith(".gcno") and os.path.normpath(os.path.join(folder, name[:-5] + ".o")) not in objects:
            os.remove(os.path.join(folder, name))
EOF
find "$tree" -name '*.gcda' -delete  # counts of this run only
tests_status=0
(cd "$tree" && "$root/tools/with-xvfb.sh" \
  ctest --output-on-failure -j"$(nproc)" -LE "bench|install") || tests_status=$?

mkdir -p "$tree/coverage"
summary="$(cd "$root" && gcovr --root "$root" --filter "$root/src/" --object-directory "$tree" \
  --exclude-throw-branches --exclude-unreachable-branches \
  --html-details "$tree/coverage/index.html" --txt "$tree/coverage/uncovered.txt" \
  --print-summary)"
echo "$summary"
echo "uncovered lines by file: $tree/coverage/uncovered.txt; report: $tree/coverage/index.html"
lines="$(awk '/^lines:/ {print $2}' <<<"$summary")"
branches="$(awk '/^branches:/ {print $2}' <<<"$summary")"
echo "coverage of src/: lines $lines, branches $branches"
if [ "$tests_status" -ne 0 ]; then
  echo "FAILED: tests of the suite failed in the coverage build (ctest ended with status $tests_status); the report covers what ran" >&2
  exit 1
fi

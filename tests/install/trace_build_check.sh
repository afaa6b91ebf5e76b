#!/usr/bin/env bash
# The development notes' tracing build, its commands run as written into a scratch tree: the program it
# builds prints the load trace of read.txt before its window shows, and ends on Escape.
#   trace_build_check.sh SOURCE_DIR RUN_UNTIL_ESCAPE
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
run_until_escape="$2"

commands="$(readme_commands "$source_dir/docs/development.md" "A tracing build")"
grep -q -- '-B build-trace -DPOLYEDIT_DEBUG_LEVEL=1' <<<"$commands" ||
  fail "expected the development notes' tracing build to configure build-trace with -DPOLYEDIT_DEBUG_LEVEL=1, found: $commands"
(cd "$source_dir" && bash -euo pipefail -c "${commands//build-trace/$work/build-trace}") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "the development notes' tracing build failed"; }

printf '10\n20\n30\n40\n' >"$work/read.txt"
report="$("$run_until_escape" "$work/build-trace/polyedit" "$work/read.txt")" ||
  fail "the traced program did not show its window and end on Escape: $report"
trace="$(sed -n '/^--- stdout$/,/^--- stderr$/p' <<<"$report" | sed '1d;$d')"
# The setting reached the program: its trace starts with the numbers counted. The whole text
# of the trace is checked once, by the loader's own tests.
[ "$(head -n1 <<<"$trace")" = "The size of the file is 4" ] ||
  fail "expected the trace to start with \"The size of the file is 4\", found: $trace"
grep -qx 'status: 0' <<<"$report" || fail "expected status 0 on Escape, found: $report"
echo "PASS: the development notes' tracing build prints the load trace"

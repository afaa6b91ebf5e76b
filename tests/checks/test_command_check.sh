#!/usr/bin/env bash
# scripts/test.sh's verdict and exit status, in a copy of the repository's scripts beside a
# small CMake project of three tests, one passing, one skipping and one whose outcome each case
# chooses, with the test command's two presets. cmake, ctest and the virtual X server are the
# real ones; the steps that install packages, build the sanitizer tree and fuzz are stand-ins
# whose outcome each case chooses too. A skipped test is counted as skipped, not passed; a
# failing test, build or fuzzing stage says FAILED and fails the command.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/counting_check.sh"

tree="$work/tree"
control="$work/control"  # one file a choice, read by the stand-ins and the tests
mkdir -p "$tree" "$control"
cp -R "$repo/scripts" "$repo/cmake" "$repo/tools" "$tree/"
cat >"$tree/scripts/setup.sh" <<EOF
#!/bin/sh
echo "\$*" >>"$control/setup-calls"
EOF
cat >"$tree/tools/sanitize-build.sh" <<EOF
#!/bin/sh
[ ! -e "$control/sanitize-build-fails" ] || exit 1
cmake -S "$tree" -B "$tree/build-sanitize" --preset sanitize >/dev/null && cmake --build "$tree/build-sanitize"
EOF
cat >"$tree/tools/fuzz.sh" <<EOF
#!/bin/sh
[ "\$1" = --built ] || { echo "fuzz.sh: expected --built, found \$*"; exit 2; }
echo "stat::number_of_executed_units: 1234"
exit "\$(cat "$control/fuzz-status" 2>/dev/null || echo 0)"
EOF
# A test's status: 0, unless the case wrote one for it in this tree (build or build-sanitize).
cat >"$tree/outcome.sh" <<EOF
#!/bin/sh
exit "\$(cat "$control/\$(basename "\$PWD").\$1" 2>/dev/null || echo 0)"
EOF
chmod 755 "$tree"/scripts/*.sh "$tree"/tools/*.sh "$tree/outcome.sh"
cat >"$tree/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(verdict NONE)
enable_testing()
get_filename_component(name "\${CMAKE_BINARY_DIR}" NAME)
# The build fails where the case says so.
add_custom_target(built ALL COMMAND test ! -e "$control/\${name}.build-fails")
if(NOT EXISTS "$control/\${name}.no-tests")
  add_test(NAME passes COMMAND "\${CMAKE_SOURCE_DIR}/outcome.sh" none)
  add_test(NAME skips COMMAND "\${CMAKE_SOURCE_DIR}/outcome.sh" skips)
  add_test(NAME chosen COMMAND "\${CMAKE_SOURCE_DIR}/outcome.sh" chosen)
  set_tests_properties(skips chosen PROPERTIES SKIP_RETURN_CODE 77)
endif()
EOF
cat >"$tree/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [
    { "name": "test", "binaryDir": "${sourceDir}/build" },
    { "name": "sanitize", "inherits": "test", "binaryDir": "${sourceDir}/build-sanitize" }
  ]
}
EOF

# Runs the command in a fresh copy of the trees for one case: CHOICES are FILE=CONTENT pairs
# for $control; then the verdict, without the times it gives, and the exit status must be as said.
check() {
  local name="$1" expected_status="$2" expected="$3"
  shift 3
  rm -rf "$tree/build" "$tree/build-sanitize" "$control"/*
  echo 77 >"$control/build.skips"
  echo 77 >"$control/build-sanitize.skips"
  local choice
  for choice in "$@"; do echo "${choice#*=}" >"$control/${choice%%=*}"; done
  local out status=0
  out="$(cd "$work" && POLYEDIT_FUZZ_SECONDS=1 "$tree/scripts/test.sh" 2>&1)" || status=$?
  local verdict
  verdict="$(sed -n '/^== verdict$/,$p' <<<"$out" | sed -E '1d; s/ in [0-9]+ s//')"
  [ "$verdict" = "$expected" ] || fail "$name: expected the verdict
$expected
found
$verdict
(the whole output:
$out)"
  case "$expected_status" in
    0) [ "$status" -eq 0 ] || fail "$name: expected exit status 0, found $status" ;;
    *) [ "$status" -ne 0 ] || fail "$name: expected a non-zero exit status, found 0" ;;
  esac
  [ "$(cat "$control/setup-calls" 2>/dev/null)" = test ] ||
    fail "$name: expected scripts/setup.sh to be asked for the test step once, found: $(cat "$control/setup-calls" 2>/dev/null)"
}

ok="2 passed, 1 skipped, 0 failed of 3 tests"
check "every stage passing" 0 "normal suite: passed, $ok
sanitizer suite: passed, $ok
fuzzing: passed, 1234 runs, no crash
overall: 5 passed, 2 skipped, 0 failed"
check "a test skipped in the sanitizer tree" 0 "normal suite: passed, $ok
sanitizer suite: passed, 1 passed, 2 skipped, 0 failed of 3 tests
fuzzing: passed, 1234 runs, no crash
overall: 4 passed, 3 skipped, 0 failed" build-sanitize.chosen=77
check "a test failing in the normal tree" 1 "normal suite: FAILED, 1 passed, 1 skipped, 1 failed of 3 tests (see $tree/build/ctest.log)
sanitizer suite: passed, $ok
fuzzing: passed, 1234 runs, no crash
overall: 4 passed, 2 skipped, 1 failed" build.chosen=1
check "a test failing in the sanitizer tree" 1 "normal suite: passed, $ok
sanitizer suite: FAILED, 1 passed, 1 skipped, 1 failed of 3 tests (see $tree/build-sanitize/ctest.log)
fuzzing: passed, 1234 runs, no crash
overall: 4 passed, 2 skipped, 1 failed" build-sanitize.chosen=1
check "the fuzzer failing" 1 "normal suite: passed, $ok
sanitizer suite: passed, $ok
fuzzing: FAILED, a crash or a failed check after 1234 runs (see $tree/build-sanitize/fuzz.log)
overall: 4 passed, 2 skipped, 1 failed" fuzz-status=1
check "the normal tree failing to build" 1 "normal suite: FAILED to build
sanitizer suite: passed, $ok
fuzzing: passed, 1234 runs, no crash
overall: 3 passed, 1 skipped, 1 failed" build.build-fails=
check "the sanitizer tree failing to build" 1 "normal suite: passed, $ok
sanitizer suite: FAILED to build
overall: 2 passed, 1 skipped, 1 failed" sanitize-build-fails=
check "a tree without tests" 1 "normal suite: FAILED, no test ran (see $tree/build/ctest.log)
sanitizer suite: passed, $ok
fuzzing: passed, 1234 runs, no crash
overall: 3 passed, 1 skipped, 1 failed" build.no-tests=

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "PASS: the test command's verdict and exit status count every stage and test"

#!/usr/bin/env bash
# Installs what is missing, then runs every test on a virtual X server (Xvfb), so no desktop
# is needed: the whole suite in a normal build, the unit suites again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and POLYEDIT_FUZZ_SECONDS (default 60) of fuzzing the
# vertex file loader. Every stage runs; a short verdict of each comes last.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
fuzz_seconds="${POLYEDIT_FUZZ_SECONDS:-60}"
# Each suite on an X server of its own, on a display it picks itself.
xvfb=("$root/tools/with-xvfb.sh")
"$root/scripts/setup.sh" test || exit 1

verdicts=()
passed_total=0
skipped_total=0
failed_total=0

# Runs ctest in a tree and records "passed/failed, P passed, K skipped of N tests in S s" for the
# stage, S counting from stage_start (the build included). A skipped test is not a pass.
run_suite() {
  local stage="$1" tree="$2"
  shift 2
  local log="$tree/ctest.log"
  # The tests keep Mesa's shader cache in the tree, and so does their X server, whose GLX
  # makes one too: the test command leaves nothing in the home.
  (cd "$tree" && MESA_SHADER_CACHE_DIR="$tree/mesa-shader-cache" "${xvfb[@]}" ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local line total failed skipped passed
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
  failed="$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")"
  skipped="$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)"
  local took="in $((SECONDS - stage_start)) s"
  if [ -z "$line" ] || [ "${total:-0}" -eq 0 ]; then
    verdicts+=("$stage: FAILED, no test ran (see $log)")
    failed_total=$((failed_total + 1))
    return
  fi
  passed=$((total - failed - skipped))
  local counts="$passed passed, $skipped skipped, $failed failed of $total tests $took"
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    verdicts+=("$stage: FAILED, $counts (see $log)")
    [ "$failed" -ne 0 ] || failed=1  # ctest itself failed: that counts too
  else
    verdicts+=("$stage: passed, $counts")
  fi
  passed_total=$((passed_total + passed))
  skipped_total=$((skipped_total + skipped))
  failed_total=$((failed_total + failed))
}

echo "== build and test"
stage_start=$SECONDS
if cmake -S "$root" -B "$root/build" --preset test >/dev/null &&
   cmake --build "$root/build" -j"$jobs"; then
  run_suite "normal suite" "$root/build"
else
  verdicts+=("normal suite: FAILED to build")
  failed_total=$((failed_total + 1))
fi

# The suites as an ordinary user ("user") run in the normal tree only: that user may not read
# the sanitizers' suppression files in a clone under root's home.
echo "== unit suites under AddressSanitizer and UndefinedBehaviorSanitizer"
stage_start=$SECONDS
if "$root/tools/sanitize-build.sh"; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
    run_suite "sanitizer suite" "$root/build-sanitize" -LE "e2e|bench|scripts|user|install"
  sanitized_build=1
else
  verdicts+=("sanitizer suite: FAILED to build")
  failed_total=$((failed_total + 1))
  sanitized_build=0
fi

echo "== fuzzing the vertex file loader for $fuzz_seconds s"
if [ "$sanitized_build" -eq 1 ]; then
  fuzz_log="$root/build-sanitize/fuzz.log"
  "$root/tools/fuzz.sh" --built "$fuzz_seconds" >"$fuzz_log" 2>&1  # the tree built above
  fuzz_status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: //p' "$fuzz_log" | tail -n1)"
  grep -E '^(#[0-9]+.*DONE|stat::|==[0-9]+==ERROR|SUMMARY)' "$fuzz_log" | tail -n 12
  if [ "$fuzz_status" -eq 0 ]; then
    verdicts+=("fuzzing: passed, ${runs:-?} runs in $fuzz_seconds s, no crash")
    passed_total=$((passed_total + 1))
  else
    verdicts+=("fuzzing: FAILED, a crash or a failed check after ${runs:-?} runs (see $fuzz_log)")
    failed_total=$((failed_total + 1))
  fi
fi

echo
echo "== verdict"
for v in "${verdicts[@]}"; do echo "$v"; done
echo "overall: $passed_total passed, $skipped_total skipped, $failed_total failed"
[ "$failed_total" -eq 0 ]

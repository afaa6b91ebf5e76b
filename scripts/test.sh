#!/usr/bin/env bash
# Installs what is missing, then runs every test on a virtual X server (Xvfb), so no desktop
# is needed: the whole suite in a normal build, the unit suites again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a minute of fuzzing the vertex file loader.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset")
"$root/scripts/setup.sh" test

echo "== build and test"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOLYEDIT_BUILD_TESTS=ON -DPOLYEDIT_WERROR=ON >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && "${xvfb[@]}" ctest --output-on-failure -j"$jobs")

echo "== unit suites under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/sanitize-build.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
(cd "$root/build-sanitize" && "${xvfb[@]}" ctest --output-on-failure -j"$jobs" -LE "e2e|bench")

echo "== fuzzing the vertex file loader"
"$root/scripts/fuzz.sh" "${POLYEDIT_FUZZ_SECONDS:-60}"

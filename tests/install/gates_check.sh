#!/usr/bin/env bash
# Each kind of test is gated on its own packages: a configure with one package hidden keeps the
# kinds that do not need it, and its one "... are off" line names that package alone.
# POLYEDIT_REQUIRE_TESTS stops the configure instead. (A tree without GoogleTest, where all the
# tests are off, is install_check.sh's.)
#   gates_check.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"

apt_hint="their packages are missing (scripts/setup.sh test installs them; as root: apt-get install"
benchmarks_off="The benchmarks are off: $apt_hint libbenchmark-dev)"
display_off="The display tests (drawing, input, end-to-end) and the benchmarks are off: $apt_hint"
# name | configure arguments | the "off" line, or none | tests listed | tests not listed
cases=(
  "all found|||model_tests gl_tests e2e_tests trace_e2e_tests bench_smoke latency_bench_smoke|"
  "no Google Benchmark|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON|$benchmarks_off|model_tests vertex_file_fault_tests loader_as_ordinary_user gl_tests e2e_tests memcheck_e2e_tests trace_e2e_tests|bench_smoke startup_bench_smoke latency_bench_smoke"
  "no libpng|-DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON|$display_off libpng-dev)|model_tests vertex_file_fault_tests loader_as_ordinary_user|gl_tests e2e_tests bench_smoke"
  "no Xlib|-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON|$display_off libx11-dev)|model_tests vertex_file_fault_tests|gl_tests e2e_tests bench_smoke"
  "no Google Benchmark, display tests not asked for|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPOLYEDIT_DISPLAY_TESTS=OFF||model_tests vertex_file_fault_tests|gl_tests e2e_tests bench_smoke"
)
failures=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name args expected_line listed absent <<<"$c"
  n=$((n + 1))
  tree="$work/tree$n"
  # shellcheck disable=SC2086  # the arguments are words
  out="$(cmake -S "$source_dir" -B "$tree" $args 2>&1)" || { echo "FAIL [$name]: the configure failed: $out" >&2; failures=$((failures + 1)); continue; }
  found_line="$(off_lines "$out")"
  if [ "$found_line" != "$expected_line" ]; then
    echo "FAIL [$name]: expected the line \"$expected_line\", found \"$found_line\"" >&2
    failures=$((failures + 1))
  fi
  tests="$(ctest --test-dir "$tree" -N 2>/dev/null | sed -nE 's/^ *Test +#[0-9]+: ([^ ]+)$/\1/p' | sed 's/_NOT_BUILT$//')"
  for t in $listed; do
    grep -qx "$t" <<<"$tests" || { echo "FAIL [$name]: $t is not listed; ctest -N lists: $(echo $tests)" >&2; failures=$((failures + 1)); }
  done
  for t in $absent; do
    ! grep -qx "$t" <<<"$tests" || { echo "FAIL [$name]: $t is listed, though its packages are missing" >&2; failures=$((failures + 1)); }
  done
done

# What the test command needs, it requires: a missing package stops the configure.
status=0
out="$(cmake -S "$source_dir" -B "$work/required" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPOLYEDIT_REQUIRE_TESTS=ON 2>&1)" || status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL [required]: expected the configure to stop, it passed" >&2
  failures=$((failures + 1))
elif ! grep -qF "$benchmarks_off" <<<"$(tr -s ' \n' ' ' <<<"$out" | sed 's/ *$//')"; then
  echo "FAIL [required]: expected the configure to stop with \"$benchmarks_off\", found: $(grep -A6 'CMake Error' <<<"$out")" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || fail "$failures of the gate's checks failed"
echo "PASS: $n configures gated as expected, and a required package stops the configure"

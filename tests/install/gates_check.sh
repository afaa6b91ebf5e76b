#!/usr/bin/env bash
# Each kind of test is gated on its own packages: a configure with one package hidden keeps the
# kinds that do not need it, and its one "... are off" line names that package alone. Hidden
# through CMAKE_DISABLE_FIND_PACKAGE_*, and really absent: every test package's files removed
# (without_packages.sh), as on a machine where it is not installed; where this user cannot do
# that, those cases are skipped, saying why, and the check ends with status 77.
# POLYEDIT_REQUIRE_TESTS stops the configure instead. (A tree without GoogleTest, where all the
# tests are off, is install_check.sh's.)
#   gates_check.sh SOURCE_DIR
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"

apt_hint="their packages are missing (scripts/setup.sh test installs them; as root: apt-get install"
benchmarks_off="The benchmarks are off: $apt_hint libbenchmark-dev)"
display_off="The display tests (drawing, input, end-to-end) and the benchmarks are off: $apt_hint"
icon_off="The icon tests are off: their package is missing (scripts/setup.sh test installs it; as root: apt-get install librsvg2-bin)"
unit_tests="model_tests vertex_file_fault_tests loader_as_ordinary_user"
display_tests="gl_tests e2e_tests memcheck_e2e_tests trace_e2e_tests"
benchmarks="bench_smoke startup_bench_smoke latency_bench_smoke"
# name | packages removed | configure arguments | the "off" line, or none | tests listed | tests not listed
cases=(
  "all found||||model_tests gl_tests e2e_tests trace_e2e_tests bench_smoke latency_bench_smoke icon_tests|"
  "no Google Benchmark||-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON|$benchmarks_off|$unit_tests $display_tests|$benchmarks"
  "no libpng||-DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON|$display_off libpng-dev)|$unit_tests|$display_tests $benchmarks icon_tests"
  "no Google Benchmark, display tests not asked for||-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPOLYEDIT_DISPLAY_TESTS=OFF||$unit_tests|$display_tests $benchmarks"
  "libgtest-dev absent|libgtest-dev||Tests are off: $apt_hint libgtest-dev)||$unit_tests $display_tests $benchmarks"
  "libxtst-dev absent|libxtst-dev||$display_off libxtst-dev)|$unit_tests|$display_tests $benchmarks"
  "libpng-dev absent|libpng-dev||$display_off libpng-dev)|$unit_tests|$display_tests $benchmarks icon_tests"
  "librsvg2-bin absent|librsvg2-bin||$icon_off|$unit_tests $display_tests $benchmarks|icon_tests"
  "libbenchmark-dev absent|libbenchmark-dev||$benchmarks_off|$unit_tests $display_tests|$benchmarks"
  "libxdamage-dev absent|libxdamage-dev||$display_off libxdamage-dev)|$unit_tests|$display_tests $benchmarks"
  "libxtst-dev and libxdamage-dev absent|libxtst-dev libxdamage-dev||$display_off libxtst-dev libxdamage-dev)|$unit_tests|$display_tests $benchmarks"
)
failures=0
skipped=""
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name removed args expected_line listed absent <<<"$c"
  n=$((n + 1))
  tree="$work/tree$n"
  hide=()
  [ -z "$removed" ] || hide=("$(dirname "${BASH_SOURCE[0]}")/without_packages.sh" "$removed")
  status=0
  # shellcheck disable=SC2086  # the arguments are words
  out="$("${hide[@]}" cmake -S "$source_dir" -B "$tree" $args 2>&1)" || status=$?
  if [ "$status" -eq 77 ] && [ -n "$removed" ]; then
    echo "SKIP [$name]: $(grep '^SKIP' <<<"$out")" >&2
    skipped+=" [$name]"
    continue
  fi
  if [ "$status" -ne 0 ]; then
    echo "FAIL [$name]: expected the configure to pass, it failed: $(grep -A3 'CMake Error' <<<"$out" || echo "$out")" >&2
    failures=$((failures + 1))
    continue
  fi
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
if [ -n "$skipped" ]; then
  echo "SKIP: packages cannot be removed here, so these cases did not run:$skipped; the other configures are gated as expected" >&2
  exit 77
fi
echo "PASS: $n configures gated as expected, and a required package stops the configure"

#!/usr/bin/env bash
# Runs every benchmark on Xvfb and prints Google Benchmark's table, then a summary of figures,
# targets and ratios. With --save, the summary and the machine replace the section "The last
# run" of docs/reports/benchmarks.md, which says how each figure is measured.
#
# tools/bench.sh --against REV [ROUNDS] times this tree against the commit REV in one run:
# it builds REV in a git worktree beside the build trees (build-against-REV, ignored by git),
# then runs the rows a user feels for both builds alternately (start-up, the load of files
# read to their end or to their 400th line, drag, insert and delete at 200 corners, the level-1
# trace of 10^6 lines), prints each row's ratio to REV's, and ends with status 1 where a row
# is more than 10 % slower (a file read to its end: further from cat than the readings it
# takes allow, bench/bulk_files.h). Run it before a change lands.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test

if [ "${1:-}" = "--against" ]; then
  [ -n "${2:-}" ] || { echo "usage: $0 --against REV [ROUNDS]" >&2; exit 2; }
  rev="$(git -C "$root" rev-parse --verify --quiet "$2^{commit}")" ||
    { echo "$0: $2 names no commit of this repository" >&2; exit 2; }
  short="$(git -C "$root" rev-parse --short "$rev")"
  rounds="${3:-30}"
  other="$root/build-against-$short"
  if [ ! -e "$other/.git" ]; then
    git -C "$root" worktree add --detach "$other" "$rev" >/dev/null
  fi
  git -C "$other" checkout --quiet --detach "$rev"
  jobs="$(nproc)"
  for tree in "$root" "$other"; do
    cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
  done
  cmake --build "$root/build" --target polyedit polyedit_bench startup_bench latency_bench -j"$jobs" >/dev/null
  cmake --build "$other/build" --target polyedit polyedit_bench -j"$jobs" >/dev/null
  out="$(mktemp)"
  trap 'rm -f "$out" "$out.json" "$out.log"' EXIT
  echo "this tree ($(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD || echo ', with changes')) against $short, alternated"
  "$root/build/bench/startup_bench" --against "$other/build/polyedit" "$rounds" | tee "$out"
  "$root/build/bench/latency_bench" --against "$other/build/polyedit" | tee -a "$out"
  # The trace row: each build's own benchmark, run in turns; its load time at level 1.
  # Its own output is shown only when it fails.
  trace_ns() {
    if ! "$root/tools/with-xvfb.sh" "$1/build/bench/polyedit_bench" --benchmark_out="$out.json" \
        --benchmark_out_format=json --benchmark_filter='BM_traceLoadAgainstFloorAlternated/1000000/' >"$out.log" 2>&1; then
      tail -n 20 "$out.log" >&2
      echo "$0: the trace benchmark of $1 failed" >&2
      return 1
    fi
    sed -n 's/.*"load_ns": \([0-9.e+]*\).*/\1/p' "$out.json" | head -n1
  }
  ours=() theirs=()
  for turn in 1 2 3 4 5 6; do
    if [ $((turn % 2)) -eq 1 ]; then ours+=("$(trace_ns "$root")") && theirs+=("$(trace_ns "$other")")
    else theirs+=("$(trace_ns "$other")") && ours+=("$(trace_ns "$root")"); fi || exit 1
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  a="$(median "${ours[@]}")" b="$(median "${theirs[@]}")"
  awk -v a="$a" -v b="$b" 'BEGIN { r = a / b; printf "| `loadVertices` at trace level 1, 10^6 empty lines to a log file, 6 alternated runs | this build %.1f ms, the other %.1f ms (medians) | within 1.1× the other | %.3f× %s |\n", a / 1e6, b / 1e6, r, r <= 1.1 ? "met" : "MISSED" }' | tee -a "$out"
  slower="$(grep -c 'MISSED' "$out" || true)"
  if [ "$slower" -gt 0 ]; then
    echo "$slower row(s) more than 10 % slower than $short"
    exit 1
  fi
  echo "no row more than 10 % slower than $short"
  exit 0
fi

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" --target polyedit_bench startup_bench bare_window latency_bench floor_editor floor_one_quad \
  polyedit -j"$(nproc)"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$root/tools/with-xvfb.sh" \
  "$root/build/bench/polyedit_bench" --benchmark_color=false | tee "$out"
"$root/build/bench/startup_bench" "$root/build/bench/bare_window" 30 | tee -a "$out"
"$root/build/bench/latency_bench" "$root/build/bench/floor_editor" "$root/build/bench/floor_one_quad" | tee -a "$out"

doc="$root/docs/reports/benchmarks.md"
section="## The last run"
if [ "${1:-}" = "--save" ]; then
  {
    sed "/^$section\$/,\$d" "$doc"  # the hand-written part, up to the section this run replaces
    echo "$section"
    echo
    echo "The last run of \`tools/bench.sh --save\`, on $(date -u +%Y-%m-%d):"
    echo "$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"
    echo "$(free -g | awk '/Mem:/ {print $2}') GiB of memory, $(uname -sr), Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null) (llvmpipe) on Xvfb."
    echo "Ratios are measured side by side in the same run."
    echo
    grep -E '^\|' "$out"
  } > "$doc.new"
  mv "$doc.new" "$doc"
  echo "wrote the last run into docs/reports/benchmarks.md"
fi
echo "How each row is measured: docs/reports/benchmarks.md"

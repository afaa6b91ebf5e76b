#!/usr/bin/env bash
# Runs every benchmark on Xvfb and prints Google Benchmark's table, then a summary of figures,
# targets and ratios. With --save, the summary and the machine replace the section "The last
# run" of docs/benchmarks.md, which says how each figure is measured.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" --target polyedit_bench startup_bench bare_window latency_bench floor_editor floor_one_quad \
  polyedit -j"$(nproc)"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "$(. "$root/cmake/xvfb_screen.sh" && echo "$xvfb_server_args")" \
  "$root/build/bench/polyedit_bench" --benchmark_color=false | tee "$out"
"$root/build/bench/startup_bench" "$root/build/bench/bare_window" 30 | tee -a "$out"
"$root/build/bench/latency_bench" "$root/build/bench/floor_editor" "$root/build/bench/floor_one_quad" | tee -a "$out"

doc="$root/docs/benchmarks.md"
section="## The last run"
if [ "${1:-}" = "--save" ]; then
  {
    sed "/^$section\$/,\$d" "$doc"  # the hand-written part, up to the section this run replaces
    echo "$section"
    echo
    echo "The last run of \`scripts/bench.sh --save\`, on $(date -u +%Y-%m-%d):"
    echo "$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"
    echo "$(free -g | awk '/Mem:/ {print $2}') GiB of memory, $(uname -sr), Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null) (llvmpipe) on Xvfb."
    echo "Ratios are measured side by side in the same run."
    echo
    grep -E '^\|' "$out"
  } > "$doc.new"
  mv "$doc.new" "$doc"
  echo "wrote the last run into docs/benchmarks.md"
fi
echo "How each row is measured: docs/benchmarks.md"

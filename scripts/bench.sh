#!/usr/bin/env bash
# Runs every benchmark on Xvfb and prints Google Benchmark's table, then a summary of figures,
# targets and ratios. With --save, the summary goes into docs/benchmarks.md with the machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" --target polyedit_bench startup_bench bare_window polyedit -j"$(nproc)"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  "$root/build/bench/polyedit_bench" --benchmark_color=false | tee "$out"
"$root/build/bench/startup_bench" "$root/build/bench/bare_window" 30 | tee -a "$out"

if [ "${1:-}" = "--save" ]; then
  {
    echo "# Benchmarks"
    echo
    echo "The last run of \`scripts/bench.sh --save\`, on $(date -u +%Y-%m-%d):"
    echo "$(nproc) cores of $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'),"
    echo "$(free -g | awk '/Mem:/ {print $2}') GiB of memory, $(uname -sr), Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null) (llvmpipe) on Xvfb."
    echo "Ratios are measured side by side in the same run."
    echo
    grep -E '^\|' "$out"
    echo
    echo "The peak heap of a load is what it holds when it ends: the numbers (4 bytes for each of"
    echo "three values per line, and one more) and the stream that stays open, whose buffer the C"
    echo "library sizes once (4 KiB here) whatever the file. heaptrack, run on polyedit with a"
    echo "400-line read.txt, shows exactly these three live at the end of the load: 4804 bytes of"
    echo "numbers, 4096 of stream buffer and 472 of stream, 23.4 bytes a line; the benchmark's"
    echo "mallinfo2 figure is a little lower because the stream reuses a block the allocator"
    echo "already counts. For 400 lines the fixed part is nearly half of the figure, so that row"
    echo "misses 16 bytes per line; past it every line costs 12 bytes, as the row after the 100 MB"
    echo "load shows. The loads run before the window is opened, as in the program: the toolkit"
    echo "starts threads, and with threads the C library locks every character read (4 times"
    echo "slower per byte, for the load and its floor alike)."
  } > "$root/docs/benchmarks.md"
  echo "wrote docs/benchmarks.md"
fi

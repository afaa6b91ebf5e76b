#!/usr/bin/env bash
# Runs every benchmark on Xvfb and prints Google Benchmark's table, then a summary of figures,
# targets and ratios. With --save, the summary goes into docs/benchmarks.md with the machine.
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
    echo "The load reads only what the table can use: it counts lines up to the 400th line feed"
    echo "(200 corners) and reads back as many, so neither its time nor its heap grows with a"
    echo "file of lines beyond that; its floor does the same I/O, 64 KiB blocks through stdio, up"
    echo "to the same line feeds. Only a file with fewer line feeds is read to its end, since a"
    echo "later line feed would change its table (the row without line feeds). Trace builds"
    echo "still read every line. The peak heap of a load is what it holds when it ends: a fixed"
    echo "part, the stream that stays open and the buffer the C library gives it once (the"
    echo "file's block size), and three ints for each counted line. The loads run before the"
    echo "window is opened, as in the program: the toolkit starts threads, and with threads the"
    echo "C library locks every read. The load and its floor are alternated sample by sample, so"
    echo "that both see the machine's load alike. The start-up rows with a big read.txt link it"
    echo "into each run's folder, so that writing it is not timed."
    echo
    echo "Input to screen: polyedit and a floor program each run on a private Xvfb of their own"
    echo "(no window manager), driven through XTEST; the harness wakes on the window's XDamage"
    echo "events and reads the handle's 6 x 6 pixels back. The identical-picture floor"
    echo "(bench/floor_editor.cpp) draws the same outline and handles with plain GL and does the"
    echo "least an editor can; the one-quad floor draws one square per event, for context. Samples"
    echo "of the two sides alternate (A B B A ...) in rounds; a figure is the median of the rounds'"
    echo "ratios of medians, with the rounds' range. The A/A row runs polyedit on both sides: how far"
    echo "it is from 1 is the harness's own noise and side bias. The 200-corner scene is a circle of"
    echo "199 corners, so that an insertion fits and makes the table's 200."
  } > "$root/docs/benchmarks.md"
  echo "wrote docs/benchmarks.md"
fi

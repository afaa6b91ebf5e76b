#!/bin/sh
# A run of some benchmarks alone (a filter) prints the summary rows of those and no others,
# and ends with status 0.
# Usage: filtered_summary_check.sh POLYEDIT_BENCH MIN_TIME
bench="$1"
min_time="$2"
out="$("$bench" --benchmark_filter='BM_loadVertices/0$|BM_findVertex/200/0$' \
  --benchmark_min_time="$min_time" --benchmark_color=false 2>&1)"
status=$?
# The first column of each row of the summary, its header left out.
found="$(printf '%s\n' "$out" | grep '^| ' | grep -v '^| measure |' | sed 's/^| \([^|]*\) |.*/\1/')"
expected='`findVertex`, 200 corners, on_corner
peak heap of the load, 400_lines'
if [ "$status" -eq 0 ] && [ "$found" = "$expected" ]; then
  exit 0
fi
printf 'expected status 0 and the summary rows\n%s\nfound status %s and the rows\n%s\nall it printed:\n%s\n' \
  "$expected" "$status" "$found" "$out"
exit 1

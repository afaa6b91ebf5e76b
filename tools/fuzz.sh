#!/usr/bin/env bash
# Fuzzes the vertex file loader for SECONDS (default 60): tools/fuzz.sh [--built] [SECONDS]
# New inputs collect in build-sanitize/fuzz-corpus, so later runs go on from there; a crash
# is saved as build-sanitize/fuzz-crash-* and fails the run. --built: build-sanitize is
# already set up and built (the test command's), so it goes straight to fuzzing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
built=0
if [ "${1:-}" = --built ]; then
  built=1
  shift
fi
seconds="${1:-60}"
if [ "$built" -eq 0 ]; then
  "$root/scripts/setup.sh" test
  "$root/tools/sanitize-build.sh"
fi
corpus="$root/build-sanitize/fuzz-corpus"
mkdir -p "$corpus"
# Absolute paths throughout: the target works in a scratch folder of its own.
"$root/build-sanitize/tests/fuzz/vertex_file_fuzzer" -max_total_time="$seconds" -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$root/build-sanitize/fuzz-crash-" \
  "$corpus" "$root/tests/fuzz/corpus"

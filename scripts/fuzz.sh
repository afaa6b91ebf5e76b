#!/usr/bin/env bash
# Fuzzes the vertex file loader for SECONDS (default 60): scripts/fuzz.sh [SECONDS]
# New inputs collect in build-sanitize/fuzz-corpus, so later runs go on from there; a crash
# is saved as build-sanitize/fuzz-crash-* and fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
"$root/scripts/setup.sh" test
"$root/scripts/sanitize-build.sh"
corpus="$root/build-sanitize/fuzz-corpus"
mkdir -p "$corpus"
# Absolute paths throughout: the target works in a scratch folder of its own.
"$root/build-sanitize/tests/fuzz/vertex_file_fuzzer" -max_total_time="$seconds" -max_len=16384 \
  -print_final_stats=1 -artifact_prefix="$root/build-sanitize/fuzz-crash-" \
  "$corpus" "$root/tests/fuzz/corpus"

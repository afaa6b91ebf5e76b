#!/usr/bin/env bash
# Builds the second tree, build-sanitize: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery), and the loader's fuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build-sanitize" --preset sanitize >/dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)"

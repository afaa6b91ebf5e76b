#!/usr/bin/env bash
# Builds the second tree, build-sanitize: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery), and the loader's fuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPOLYEDIT_SANITIZE=ON -DPOLYEDIT_FUZZ=ON -DBUILD_TESTING=ON -DPOLYEDIT_REQUIRE_TESTS=ON -DPOLYEDIT_WERROR=ON >/dev/null
cmake --build "$root/build-sanitize" -j"$(nproc)"

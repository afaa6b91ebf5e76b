#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the editor on Xvfb showing examples/star.txt, one corner held.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$root/build" --target screenshot polyedit -j"$(nproc)"
mkdir -p "$root/docs"
"$root/build/tests/e2e/screenshot" "$root/docs/screenshot.png" "$root/examples/star.txt"

#!/usr/bin/env bash
# Installs what is missing, builds polyedit and its tests, and runs the whole suite on a
# virtual X server (Xvfb), so no desktop is needed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh" test

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOLYEDIT_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" -j"$jobs"

cd "$root/build"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest --output-on-failure -j"$jobs"

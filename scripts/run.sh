#!/usr/bin/env bash
# Installs what is missing, builds polyedit and starts it in the current folder,
# where it reads "read.txt" if there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" build
# A tree of its own, so that it and the test command's build/ never rebuild each other's work.
cmake -S "$root" -B "$root/build-run" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DPOLYEDIT_WERROR=OFF >/dev/null
cmake --build "$root/build-run" --target polyedit -j"$(nproc)"
exec "$root/build-run/polyedit" "$@"

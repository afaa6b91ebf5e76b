#!/usr/bin/env bash
# A developer's tool, not a gate: mutation testing. Makes small faults in src/, the build files,
# the scripts, the package's files and the data files one at a time and runs the tests that may
# see each; ends with the faults no test noticed.
# Installs what is missing (scripts/setup.sh mutation), then runs tools/mutation/mutation.py:
#   tools/mutation/mutation.sh [--jobs N] [--since REV] [--list] [--only REGEX] [--plant FILE:LINE:OLD=>NEW]
#                       [--no-compare] [--no-map] [--resume]
#   tools/mutation/mutation.sh --compare MUTANT   (MUTANT: FILE:LINE:OLD=>NEW or FILE:LINE:COLUMN: MUTATION)
# Each verdict goes to build-mutation/verdicts.jsonl as it comes (--resume finishes a stopped run),
# the results to build-mutation/results.txt; docs/reports/mutation.md explains the last full run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
"$root/scripts/setup.sh" mutation  # the test packages, libclang's Python bindings and ccache

# Debian's own Python, which sees Debian's python3-clang (a python earlier on PATH may not).
exec /usr/bin/python3 "$root/tools/mutation/mutation.py" "$@"

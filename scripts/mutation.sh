#!/usr/bin/env bash
# A developer's tool, not a gate: mutation testing. Makes small faults in src/ and the build
# files one at a time and runs the suites on each; ends with the faults no test noticed.
# Installs what is missing (through sudo when not root), then runs scripts/mutation.py:
#   scripts/mutation.sh [--jobs N] [--since REV] [--list] [--only REGEX] [--plant FILE:LINE:OLD=>NEW]
# The results go to build-mutation/results.txt; docs/mutation.md explains the last full run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" test

# libclang's Python bindings (they bring libclang), a shared compiler cache for the workers.
mutation_packages=(python3-clang ccache git)
missing=()
for p in "${mutation_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "The mutation tool needs these Debian packages, which are not installed: ${missing[*]}" >&2
      echo "As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing ${#missing[@]} packages: ${missing[*]}"
  "${sudo[@]}" apt-get update >/dev/null
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's own Python, which sees Debian's python3-clang (a python earlier on PATH may not).
exec /usr/bin/python3 "$root/scripts/mutation.py" "$@"

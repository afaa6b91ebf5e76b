#!/usr/bin/env bash
# Installs the Debian packages polyedit needs that are missing: "build" for the program,
# "test" for the program and its test suites, "coverage" for scripts/coverage.sh, "package"
# for scripts/package.sh. Packages only; through sudo when not root, and
# where neither is possible it says what to run as root and fails.
set -euo pipefail

build_packages=(cmake make g++ libglut-dev libglu1-mesa-dev libgl-dev libgl1-mesa-dri)
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth x11-xkb-utils xkb-data xfonts-base
               libx11-dev libxtst-dev libxdamage-dev libpng-dev
               clang libclang-rt-dev llvm valgrind)  # llvm: the sanitizers' symbolizer

coverage_packages=(gcovr)
package_packages=(build-essential dpkg-dev debhelper lintian libgtest-dev autopkgtest man-db)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  coverage) wanted=("${coverage_packages[@]}") ;;
  package) wanted=("${build_packages[@]}" "${package_packages[@]}") ;;
  *) echo "usage: $0 [build|test|coverage|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Says plainly what is missing and how to install it, for a user who cannot do it from here.
explain_missing() {
  {
    echo "polyedit needs these Debian packages, which are not installed: ${missing[*]}"
    echo "They cannot be installed from here: $1. As root, run:"
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "and then this command again."
  } >&2
  exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || explain_missing "that needs root, and sudo is not available"
  sudo=(sudo)
fi
# One line a step; apt's own output goes to a log, whose end is shown when a step fails.
log="$(mktemp "${TMPDIR:-/tmp}/polyedit-setup.XXXXXX.log")"
step() {
  local what="$1"
  shift
  echo "$what (log: $log)"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    explain_missing "$what failed (the whole log is in $log)"
  fi
}
step "Updating the package lists" "${sudo[@]}" apt-get update
step "Installing ${#missing[@]} packages: ${missing[*]}" \
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"

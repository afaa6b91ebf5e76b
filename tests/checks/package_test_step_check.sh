#!/usr/bin/env bash
# What debian/rules asks of CMake and CTest in native and cross builds of the package: the
# tests run natively; a cross build runs them only under the emulator it is given, without the
# tests an emulator cannot run, and otherwise says why it runs none; nocheck runs none.
# dh_auto_configure and dh_auto_test are stand-ins: the first prints its arguments, the second
# passes its own to make the way dh_auto_test does, to a makefile that prints what ctest would get.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ ! -f /usr/share/dpkg/architecture.mk ]; then
  echo "dpkg-dev is not installed: debian/rules cannot be read without it"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nprintf "configure:%%s\\n" "$@"\n' >"$work/dh_auto_configure"
# The test target of CMake's makefiles: ctest --force-new-ctest-process $(ARGS).
# shellcheck disable=SC2016  # $(ARGS) is for make
printf 'test:\n\t@printf "ctest:%%s\\n" $(ARGS)\n' >"$work/ctest.mk"
# shellcheck disable=SC2016  # "$@" is for sh
printf '#!/bin/sh\n[ "$1" = -- ] && shift\nexec make -s -f %s test "$@"\n' "$work/ctest.mk" >"$work/dh_auto_test"
chmod 755 "$work/dh_auto_configure" "$work/dh_auto_test"

skips="$("$repo/ci/port-check.sh" --emulator-skips)" ||
  { echo "FAIL: ci/port-check.sh --emulator-skips failed" >&2; exit 1; }
emulator=/usr/bin/qemu-aarch64-static
native="$(dpkg --print-architecture)"
foreign=arm64
[ "$native" != arm64 ] || foreign=s390x
not_run="Not running the tests: they are built for $foreign, which this $native machine cannot run without an emulator (set CMAKE_CROSSCOMPILING_EMULATOR to run them under one)"

# name | environment, ";" between variables | what the configure gets beyond the options every
# build gets, in sorted order | what the test step prints
cases=(
  "native build|DEB_HOST_ARCH=$native||ctest:-LE ctest:scripts"
  "cross build without an emulator|DEB_HOST_ARCH=$foreign||$not_run"
  "cross build under an emulator|DEB_HOST_ARCH=$foreign;CMAKE_CROSSCOMPILING_EMULATOR=$emulator|configure:-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator|ctest:-LE ctest:scripts ctest:-E ctest:$skips"
  "native build with the nocheck option|DEB_HOST_ARCH=$native;DEB_BUILD_OPTIONS=nocheck|configure:-DBUILD_TESTING=OFF|"
  "native build with the nocheck profile|DEB_HOST_ARCH=$native;DEB_BUILD_PROFILES=nocheck|configure:-DBUILD_TESTING=OFF|"
  "cross build with the cross and nocheck profiles|DEB_HOST_ARCH=$foreign;DEB_BUILD_PROFILES=cross nocheck|configure:-DBUILD_TESTING=OFF|"
  "cross build under an emulator with nocheck|DEB_HOST_ARCH=$foreign;CMAKE_CROSSCOMPILING_EMULATOR=$emulator;DEB_BUILD_OPTIONS=nocheck|configure:-DBUILD_TESTING=OFF configure:-DCMAKE_CROSSCOMPILING_EMULATOR=$emulator|"
)

# The build's and the host's architecture variables, found once rather than by every make.
mapfile -t native_variables < <(dpkg-architecture -a "$native" -l 2>/dev/null)
mapfile -t foreign_variables < <(dpkg-architecture -a "$foreign" -l 2>/dev/null)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name environment want_configure want_test <<<"$entry"
  IFS=';' read -r -a variables <<<"$environment"
  case " ${variables[*]} " in
    *" DEB_HOST_ARCH=$foreign "*) variables=("${foreign_variables[@]}" "${variables[@]}") ;;
    *) variables=("${native_variables[@]}" "${variables[@]}") ;;
  esac
  # Prints what the rule printed, errors included, and its status when it failed.
  rules() {
    (cd "$repo" && env -u DEB_BUILD_OPTIONS -u DEB_BUILD_PROFILES -u CMAKE_CROSSCOMPILING_EMULATOR \
       PATH="$work:$PATH" DEB_BUILD_ARCH="$native" "${variables[@]}" make -s -f debian/rules "$1" 2>&1) ||
      echo "[make failed with status $?]"
  }
  configured="$(rules override_dh_auto_configure)"
  # Every build leaves out the display tests and the benchmarks: a package build has no display.
  for usual in -DPOLYEDIT_BUILD_BENCHMARKS=OFF -DPOLYEDIT_DISPLAY_TESTS=OFF; do
    if ! grep -qx -e "configure:$usual" <<<"$configured"; then
      echo "FAIL: $name: expected the configure to get $usual, found: $(tr '\n' ' ' <<<"$configured")"
      failures=$((failures + 1))
    fi
  done
  configure="$(echo "$configured" | { grep -v -x -e 'configure:--' -e 'configure:' \
               -e 'configure:-DPOLYEDIT_BUILD_BENCHMARKS=OFF' -e 'configure:-DPOLYEDIT_DISPLAY_TESTS=OFF' || true; } |
               LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
  test_step="$(rules override_dh_auto_test | tr '\n' ' ' | sed 's/ $//')"
  if [ "$configure" != "$want_configure" ]; then
    echo "FAIL: $name: expected the configure to get '$want_configure' beyond the usual options, found '$configure'"
    failures=$((failures + 1))
  fi
  if [ "$test_step" != "$want_test" ]; then
    echo "FAIL: $name: expected the test step to print '$want_test', found '$test_step'"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "all ${#cases[@]} builds configure and test as expected"

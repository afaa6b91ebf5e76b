#!/usr/bin/env bash
# Builds polyedit for another Debian architecture and runs its tests there, as a porter would.
#   scripts/port-check.sh i386|arm64|s390x|armhf [12|13]     (Debian 12 by default; needs root)
# i386 runs natively: the whole test command in a fresh i386 root (scripts/fresh-root-check.sh).
# The others are cross-built with multiarch in a fresh root of this machine's architecture, and
# their test binaries run under qemu-user-static, called explicitly, so no binfmt_misc is needed.
# The tests that cannot run under the emulator are skipped by name, each with its reason. A
# big-endian target's GL tests draw on that architecture's own Xvfb, run under qemu as well.
#   scripts/port-check.sh --emulator-skips     the ctest regex of the tests an emulator cannot run
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$repo/cmake/xvfb_screen.sh"

# The tests a user-mode emulator cannot run, and why. The end-to-end suites (label e2e) are
# skipped as well, for the first reason, each by its name.
execs_program="it starts the built polyedit, a foreign binary, which runs only through binfmt_misc"
builds_natively="it builds and installs polyedit for this machine, whose libraries the cross root does not hold (the amd64 and i386 roots run it)"
unemulated_tests=(
  "startup_bench_smoke|$execs_program"
  "latency_bench_smoke|$execs_program"
  "ThroughTheServer.EscapeReachesKeyboardAndEndsTheProcess|its death test starts the test binary anew, a foreign binary, which runs only through binfmt_misc"
  "Keys.EscapeEndsTheProcessWithStatusZero|its death test starts the test binary anew, a foreign binary, which runs only through binfmt_misc"
  "bench_filtered_summary|its script starts the benchmark binary itself, past the emulator that ctest puts before it"
  "install_gates|$builds_natively"
  "install_trace_build|$builds_natively"
  "install_uninstall|$builds_natively"
  "LoaderFaults.AllocationFailureSaysOutOfMemoryAndGivesTheDefaultTriangle|qemu-user does not apply the address-space limit (RLIMIT_AS) that makes the allocation fail"
  "loader_as_ordinary_user|its script starts the test binary as another user, past the emulator that ctest puts before it"
)

# Those that fail under the emulator on one architecture only, in the same form.
arch_unemulated_tests() {
  case "$1" in
    s390x) echo "bench_smoke|Google Benchmark's s390x build reads /proc/cpuinfo in s390's format, and qemu-user shows it this machine's: any benchmark program, an empty one too, aborts before it starts" ;;
  esac
}

# A ctest regex matching exactly the given test names.
exact_names_regex() {
  local name escaped=()
  for name in "$@"; do
    escaped+=("$(sed 's/[][\\.*^$+?(){}|/]/\\&/g' <<<"$name")")
  done
  local IFS='|'
  echo "^(${escaped[*]})\$"
}

unemulated_names() {
  local entry
  for entry in "${unemulated_tests[@]}"; do echo "${entry%%|*}"; done
}

# Inside the fresh root, as root: cross-build for $1 and run the tests under qemu.
check_in_root() {
  local arch="$1" jobs="$2"
  cd "$repo"
  local log=/var/tmp/port-check.log
  step() {
    local what="$1"
    shift
    echo "-- $what"
    if ! "$@" >>"$log" 2>&1; then
      tail -n 30 "$log" >&2
      echo "port check: $what failed" >&2
      exit 1
    fi
  }
  export DEBIAN_FRONTEND=noninteractive
  step "adding the architecture $arch" dpkg --add-architecture "$arch"
  step "updating the package lists" apt-get update
  step "installing the cross tools" apt-get install -y --no-install-recommends \
    dpkg-dev "crossbuild-essential-$arch" cmake make qemu-user-static jq \
    xvfb xauth x11-xkb-utils xkb-data xfonts-base
  local gnu_type cpu endian
  gnu_type="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)"
  cpu="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)"
  endian="$(dpkg-architecture -a "$arch" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null)"
  local qemu="/usr/bin/qemu-$cpu-static"
  # The package's own build dependencies (debian/control), then what the test suites link to
  # and Mesa's software driver, all for the target.
  step "installing the package's build dependencies for $arch" apt-get build-dep -y -a "$arch" ./
  step "installing the test suites' libraries for $arch" apt-get install -y --no-install-recommends \
    "libgtest-dev:$arch" "libbenchmark-dev:$arch" "libx11-dev:$arch" "libxtst-dev:$arch" \
    "libxdamage-dev:$arch" "libpng-dev:$arch" "libgl1-mesa-dri:$arch"

  # Mesa draws in the client's byte order and leaves the server to convert: a big-endian
  # target's pictures are checked on a big-endian server, the target's own Xvfb under qemu. Its
  # keymaps come from the target's xkbcomp too, which it starts by its full path: a wrapper
  # there runs it under qemu in place of this root's own.
  local server_note="this machine's Xvfb"
  local path="$PATH"
  if [ "$endian" = big ]; then
    local server_root="/opt/xserver-$arch" bin_dir=/opt/xserver-bin debs=/var/tmp/xserver-debs
    mkdir -p "$server_root" "$bin_dir" "$debs"
    step "fetching xvfb and xkbcomp for $arch" \
      bash -c "cd $debs && apt-get download xvfb:$arch x11-xkb-utils:$arch"
    local deb dependency libraries=()
    for deb in "$debs"/*.deb; do
      dpkg-deb -x "$deb" "$server_root"
      # Their libraries for the target; a dependency for all architectures is installed already.
      while read -r dependency; do
        apt-cache show --no-all-versions "$dependency" | grep -q '^Architecture: all' ||
          libraries+=("$dependency:$arch")
      done < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/[[:space:]]*\(.*//; s/^[[:space:]]+//')
    done
    step "installing their libraries for $arch" apt-get install -y --no-install-recommends "${libraries[@]}"
    printf '#!/bin/sh\nexec %s %s/usr/bin/Xvfb "$@"\n' "$qemu" "$server_root" >"$bin_dir/Xvfb"
    step "putting the $arch xkbcomp in the place of this root's" \
      dpkg-divert --local --rename --add /usr/bin/xkbcomp
    printf '#!/bin/sh\nexec %s %s/usr/bin/xkbcomp "$@"\n' "$qemu" "$server_root" >/usr/bin/xkbcomp
    chmod 755 "$bin_dir/Xvfb" /usr/bin/xkbcomp
    path="$bin_dir:$PATH"
    server_note="the $arch Xvfb under $(basename "$qemu")"
  fi

  local build="$repo/build-$arch"
  echo "-- building for $arch ($gnu_type) with -Werror"
  if ! cmake -S "$repo" -B "$build" --preset test \
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$cpu" \
        -DCMAKE_CXX_COMPILER="$gnu_type-g++" -DPKG_CONFIG_EXECUTABLE="/usr/bin/$gnu_type-pkg-config" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu" >>"$log" 2>&1 ||
     ! cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
    tail -n 40 "$build/build.log" "$log" 2>/dev/null >&2
    echo "port check: the $arch build failed" >&2
    exit 1
  fi
  if grep -i 'warning' "$build/build.log" >&2; then
    echo "port check: the $arch build printed the warnings above" >&2
    exit 1
  fi
  local machine
  machine="$("$gnu_type-readelf" -h "$build/polyedit" | sed -n 's/^ *Machine: *//p')"
  echo "-- built polyedit for $machine, $endian-endian, without a warning"

  # The skips, each named with its reason: the end-to-end tests, then the named ones.
  local skipped=() name entry
  while read -r name; do
    skipped+=("$name")
    echo "skipped $name: $execs_program"
  done < <(cd "$build" && ctest -N -L e2e | sed -n 's/^ *Test *#[0-9]*: //p')
  local arch_tests=()
  mapfile -t arch_tests < <(arch_unemulated_tests "$arch")
  for entry in "${unemulated_tests[@]}" "${arch_tests[@]}"; do
    skipped+=("${entry%%|*}")
    [ "${entry%%|*}" = loader_as_ordinary_user ] && continue  # run below, under the emulator
    echo "skipped ${entry%%|*}: ${entry#*|}"
  done

  echo "-- running the tests under $(basename "$qemu"), the GL tests on $server_note"
  local ctest_log="$build/ctest.log"
  local ctest_status=0
  (cd "$build" && PATH="$path" xvfb-run -a -s "$xvfb_server_args" \
     ctest -j"$jobs" --output-on-failure -E "$(exact_names_regex "${skipped[@]}")") >"$ctest_log" 2>&1 ||
    ctest_status=$?
  grep -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" || true
  sed -n '/tests passed, /,$p' "$ctest_log"
  local summary total failed
  summary="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n1 || true)"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  failed="$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")"
  if [ -z "$summary" ] || [ "$ctest_status" -ne 0 ]; then
    grep -v -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" | tail -n 60 >&2
    [ -n "$failed" ] && [ "$failed" -ne 0 ] || failed=1
  fi

  # The loader's cases as the user nobody, as ctest would run them, with the test binary
  # behind a wrapper that starts it under the emulator, in a folder nobody may read.
  local command=()
  mapfile -t command < <(cd "$build" && ctest --show-only=json-v1 -R '^loader_as_ordinary_user$' |
                         jq -r '.tests[0].command[]')
  local wrap
  wrap="$(mktemp -d /var/tmp/port-check-user.XXXXXX)"
  chmod 755 "$wrap"
  cp "${command[1]}" "$wrap/model_tests.$arch"
  printf '#!/bin/sh\nexec %s %s/model_tests.%s "$@"\n' "$qemu" "$wrap" "$arch" >"$wrap/model_tests"
  chmod 755 "$wrap/model_tests"
  echo "-- loader_as_ordinary_user, its binary under $(basename "$qemu")"
  total=$((total + 1))
  if "${command[0]}" "$wrap/model_tests" "${command[@]:2}" >"$build/ordinary_user.log" 2>&1; then
    echo "loader_as_ordinary_user: passed ($(grep -E '^\[  PASSED  \]' "$build/ordinary_user.log"))"
  else
    tail -n 40 "$build/ordinary_user.log" >&2
    echo "loader_as_ordinary_user: FAILED"
    failed=$((failed + 1))
  fi
  rm -rf "$wrap"
  # loader_as_ordinary_user ran after all, so it does not count as skipped.
  local skipped_count=$((${#skipped[@]} - 1))

  # The Debian package, cross-built as Debian's cross-building practice builds it: with the
  # test step on, which skips the foreign tests by itself and says so; with nocheck; and with
  # the emulator given, which runs the tests it can.
  local build_kind profiles emulator deb_arch packaged=() package_failed=0
  for build_kind in "cross|" "cross,nocheck|" "cross|$qemu"; do
    profiles="${build_kind%%|*}" emulator="${build_kind#*|}"
    local what="dpkg-buildpackage -a $arch -P$profiles -us -uc -b${emulator:+ under $(basename "$emulator")}"
    rm -rf /var/tmp/package
    git clone -q "$repo" /var/tmp/package/polyedit
    step "installing the package's build dependencies for $arch ($profiles)" \
      apt-get build-dep -y -a "$arch" -P"$profiles" /var/tmp/package/polyedit
    echo "-- $what"
    if ! (cd /var/tmp/package/polyedit &&
          CMAKE_CROSSCOMPILING_EMULATOR="$emulator" dpkg-buildpackage -a "$arch" -P"$profiles" -us -uc -b) \
         >/var/tmp/package/build.log 2>&1; then
      tail -n 40 /var/tmp/package/build.log >&2
      echo "$what: FAILED"
      package_failed=$((package_failed + 1))
      continue
    fi
    deb_arch="$(dpkg-deb -f /var/tmp/package/polyedit_*_"$arch".deb Architecture)"
    grep -E '^Not running the tests|tests passed, ' /var/tmp/package/build.log || true
    echo "$what: built $(basename /var/tmp/package/polyedit_*_"$arch".deb) (Architecture: $deb_arch)"
    packaged+=("-P$profiles${emulator:+ under $(basename "$emulator")}")
  done

  local built_list
  built_list="$(printf '%s; ' "${packaged[@]}")"
  echo "== $arch: $((${#packaged[@]})) of 3 packages built: ${built_list%; }"
  echo "== $arch: built for $machine ($endian-endian) with -Werror, no warning; under $(basename "$qemu"):" \
       "$((total - failed)) passed, $failed failed of $total tests run, $skipped_count skipped by name"
  [ "$failed" -eq 0 ] && [ "$package_failed" -eq 0 ]
}

case "${1:-}" in
  --emulator-skips)
    mapfile -t names < <(unemulated_names)
    exact_names_regex "${names[@]}"
    exit 0 ;;
  --in-root)
    check_in_root "$2" "$3"
    exit ;;
  i386|arm64|s390x|armhf) arch="$1" ;;
  *) echo "usage: $0 i386|arm64|s390x|armhf [12|13]" >&2; exit 2 ;;
esac
release="${2:-12}"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (it makes a fresh Debian root)" >&2; exit 2; }

if [ "$arch" = i386 ]; then
  exec "$repo/scripts/fresh-root-check.sh" --arch i386 "$release"
fi
# The build's jobs; the tests take their turns on the one X server whatever the number.
jobs="${POLYEDIT_PORT_JOBS:-$(nproc)}"
mkdir -p "$repo/build-port"
out="$repo/build-port/$arch.log"
echo "== $arch: cross build and tests under qemu, in a fresh Debian $release root (log: $out)"
"$repo/scripts/fresh-root-check.sh" "$release" "scripts/port-check.sh --in-root $arch $jobs" 2>&1 | tee "$out"

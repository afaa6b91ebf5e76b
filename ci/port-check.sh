#!/usr/bin/env bash
# Builds polyedit for another Debian architecture and runs its tests there, as a porter would.
#   ci/port-check.sh ARCH [12|13]     (needs root)
# ARCH is one of Debian's release architectures: i386, arm64, armel, armhf, ppc64el, s390x (of
# Debian 12 and 13), riscv64 (Debian 13 only), mips64el, mipsel (Debian 12 only). The release
# is Debian 12 by default, 13 for riscv64.
# i386 runs natively: the whole test command in a fresh i386 root (ci/fresh-root-check.sh).
# The others are cross-built with multiarch in a fresh root of this machine's architecture, and
# their test binaries run under qemu-user-static, called explicitly, so no binfmt_misc is needed.
# The tests that cannot run under the emulator are skipped by name, each with its reason. A
# big-endian target's GL tests draw on that architecture's own Xvfb, run under qemu as well.
#   ci/port-check.sh --emulator-skips     the ctest regex of the tests an emulator cannot run
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The tests a user-mode emulator cannot run, and why. The end-to-end suites (label e2e) are
# skipped as well, for the first reason, each by its name.
execs_program="it starts the built polyedit, a foreign binary, which runs only through binfmt_misc"
builds_natively="it builds and installs polyedit for this machine, whose libraries the cross root does not hold (the amd64 and i386 roots run it)"
unemulated_tests=(
  "startup_bench_smoke|$execs_program"
  "latency_bench_smoke|$execs_program"
  "startup_bench_against_smoke|$execs_program"
  "ThroughTheServer.EscapeReachesKeyboardAndEndsTheProcess|its death test starts the test binary anew, a foreign binary, which runs only through binfmt_misc"
  "Keys.EscapeEndsTheProcessWithStatusZero|its death test starts the test binary anew, a foreign binary, which runs only through binfmt_misc"
  "bench_filtered_summary|its script starts the benchmark binary itself, past the emulator that ctest puts before it"
  "install_gates|$builds_natively"
  "install_trace_build|$builds_natively"
  "install_uninstall|$builds_natively"
  "install_awkward_places|$builds_natively"
  "install_autopkgtest_depends|$builds_natively"
  "required_libraries|it configures polyedit for this machine, whose libraries the cross root does not hold (the amd64 and i386 roots run it)"
  "build_step_packages|it may build polyedit for this machine, with packages hidden, whose libraries the cross root does not hold (the amd64 and i386 roots run it)"
  "package_depends|it finds the built program's libraries with ldd, which cannot load a foreign binary (the amd64 and i386 roots run it)"
  "LoaderFaults.AllocationFailureSaysOutOfMemoryAndGivesTheDefaultTriangle|qemu-user does not apply the address-space limit (RLIMIT_AS) that makes the allocation fail"
  "loader_as_ordinary_user|its script starts the test binary as another user, past the emulator that ctest puts before it"
)

# Those that fail under the emulator on one architecture only, in the same form.
arch_unemulated_tests() {
  case "$1" in
    s390x) echo "bench_smoke|Google Benchmark's s390x build reads /proc/cpuinfo in s390's format before it runs a benchmark, and qemu-user shows it this machine's: a program with one empty benchmark aborts there (std::out_of_range), while one with no benchmark exits 0" ;;
  esac
}

# The architectures whose GL tests draw with Mesa's softpipe driver from the start, and why.
arch_gl_driver() {
  case "$1" in
    mipsel) echo "softpipe|Mesa's default llvmpipe, under qemu-mipsel, draws a handle's flat blue as (0, 0, 213) in a window 1 or 2 pixels high (Drawing.OneAndTwoPixelHighWindowsShowTheirBottomRows); softpipe there, and llvmpipe on every other architecture, draw (0, 0, 255)" ;;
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

# The emulator that runs the target's programs: the one whose binfmt entry, as qemu-user-static
# and the packages it depends on install them (the kernel's table of which emulator runs which
# ELF header), matches the header of the given program. Prints /usr/bin/qemu-NAME-static.
emulator_for() {
  local program="$1" packages=(qemu-user-static) conf name type offset magic mask rest
  if ! dpkg-query -W -f="\${Status}\n" qemu-user-static 2>/dev/null | grep " installed$" >/dev/null; then
    echo "port check: no emulator: the package qemu-user-static is not installed" >&2
    return 1
  fi
  packages+=($(dpkg-query -W -f='${Depends}\n' qemu-user-static |
               tr ',' '\n' | sed -E 's/\|.*//; s/\(.*//; s/[[:space:]]//g' | grep . || true))
  local have=() want=() bits=() matches=() i ok
  have=($(od -An -v -tx1 -N64 "$program"))
  while read -r conf; do
    IFS=: read -r _ name type offset magic mask rest <"$conf"
    [ "$type" = M ] && [ "${offset:-0}" = 0 ] || continue
    want=($(printf '%b' "$magic" | od -An -v -tx1))
    bits=($(printf '%b' "$mask" | od -An -v -tx1))
    [ "${#want[@]}" -gt 0 ] && [ "${#want[@]}" -le "${#have[@]}" ] || continue
    ok=yes
    for ((i = 0; i < ${#want[@]}; i++)); do
      if (((0x${have[i]} & 0x${bits[i]:-ff}) != (0x${want[i]} & 0x${bits[i]:-ff}))); then ok=no; break; fi
    done
    [ "$ok" = yes ] && matches+=("${name#qemu-}")
  done < <(dpkg-query -L "${packages[@]}" 2>/dev/null | grep -E '/binfmt\.d/qemu-[^/]+\.conf$' | sort -u)
  mapfile -t matches < <(printf '%s\n' "${matches[@]}" | grep . | sort -u)
  if [ "${#matches[@]}" -eq 0 ]; then
    echo "port check: no emulator for $program: no binfmt entry of qemu-user-static (or of the packages it depends on) matches its ELF header" >&2
    return 1
  elif [ "${#matches[@]}" -gt 1 ]; then
    echo "port check: no one emulator for $program: the binfmt entries of ${matches[*]} all match its ELF header" >&2
    return 1
  fi
  local emulator="/usr/bin/qemu-${matches[0]}-static"
  if ! dpkg-query -L qemu-user-static | grep -x "$emulator" >/dev/null || [ ! -x "$emulator" ]; then
    echo "port check: qemu-user-static does not install $emulator, the emulator its binfmt entry names for $program" >&2
    return 1
  fi
  echo "$emulator"
}

# The X server of the GL tests: xvfb_start and xvfb_stop, on a display the server picks
# itself among those free in the whole machine.
. "$repo/tools/with-xvfb.sh"

# The exit status of the bare toolkit program (tests/port/toolkit_exit.cpp) under the emulator,
# ended by Escape as a user ends polyedit, with the given environment (VAR=VALUE...).
toolkit_exit_status() {
  local program="$1" qemu="$2" log="$3"
  shift 3
  local fifo pid drawn="" status=0
  fifo="$(mktemp -u /var/tmp/port-check-drawn.XXXXXX)"
  mkfifo "$fifo"
  env "$@" "$qemu" "$program" >"$fifo" 2>>"$log" &
  pid=$!
  # It says "drawn" after its first frame, or ends without a word.
  read -r drawn <"$fifo" || true
  rm -f "$fifo"
  local when="before its first frame"
  if [ "$drawn" = drawn ]; then
    when="after its first frame, on Escape"
    xdotool mousemove 350 350 key Escape >>"$log" 2>&1 || true
  fi
  wait "$pid" || status=$?
  echo "$status $when"
}

# Inside the fresh root, as root: cross-build for $1 and run the tests under qemu.
check_in_root() {
  local arch="$1" jobs="$2"
  cd "$repo"
  local log=/var/tmp/port-check.log started=$SECONDS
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
  local codename
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  step "adding the architecture $arch" dpkg --add-architecture "$arch"
  step "updating the package lists" apt-get update
  # Said plainly here, rather than as a package apt cannot find.
  local release_file architectures
  release_file="$(ls /var/lib/apt/lists/*_dists_"${codename}"_InRelease /var/lib/apt/lists/*_dists_"${codename}"_Release 2>/dev/null | head -n1 || true)"
  architectures="$(sed -n 's/^Architectures: *//p' "$release_file" 2>/dev/null || true)"
  if ! grep -qw -- "$arch" <<<"$architectures"; then
    echo "port check: Debian $codename has no $arch; its architectures: ${architectures:-unknown}" >&2
    exit 1
  fi
  local cross_tools="crossbuild-essential-$arch"
  if ! apt-cache show "$cross_tools" >/dev/null 2>&1; then
    echo "port check: no cross compiler for $arch: Debian $codename has no package $cross_tools" >&2
    exit 1
  fi
  # With this machine's tools for the tests that run here, not under the emulator: the X
  # server, and sudo for as_root's check of a user whom sudo refuses.
  step "installing the cross tools" apt-get install -y --no-install-recommends \
    dpkg-dev "$cross_tools" cmake make qemu-user-static jq xdotool sudo \
    xvfb x11-xkb-utils xkb-data xfonts-base
  local gnu_type cpu endian
  if ! gnu_type="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)" ||
     ! cpu="$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)" ||
     ! endian="$(dpkg-architecture -a "$arch" -qDEB_HOST_ARCH_ENDIAN 2>/dev/null)"; then
    echo "port check: dpkg-architecture cannot name the GNU type, processor and byte order of $arch" >&2
    exit 1
  fi
  if ! command -v "$gnu_type-g++" >/dev/null; then
    echo "port check: no cross compiler $gnu_type-g++ for $arch, although $cross_tools is installed" >&2
    exit 1
  fi
  # The package's own build dependencies (debian/control), then what the test suites link to
  # and Mesa's software driver, all for the target.
  step "installing the package's build dependencies for $arch" apt-get build-dep -y -a "$arch" ./
  step "installing the test suites' libraries for $arch" apt-get install -y --no-install-recommends \
    "libgtest-dev:$arch" "libbenchmark-dev:$arch" "libx11-dev:$arch" "libxtst-dev:$arch" \
    "libxdamage-dev:$arch" "libpng-dev:$arch" "libfuse3-dev:$arch" "libgl1-mesa-dri:$arch"

  # A bare toolkit program first: its header names the emulator.
  local build="$repo/build-$arch"
  mkdir -p "$build"
  local bare="$build/toolkit_exit"
  step "building the bare toolkit program for $arch" "$gnu_type-g++" -std=c++17 -O2 -Wall -Wextra \
    -Wpedantic -Wconversion -Wshadow -Werror -o "$bare" "$repo/tests/port/toolkit_exit.cpp" -lglut -lGLU -lGL
  local qemu
  qemu="$(emulator_for "$bare")" || exit 1
  echo "-- the emulator: $qemu (qemu-user-static's binfmt entry for this header)"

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
        apt-cache show --no-all-versions "$dependency" | grep "^Architecture: all" >/dev/null ||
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
  PATH="$path" xvfb_start "$build/xvfb.log" || exit 1
  trap xvfb_stop EXIT

  # Where a bare toolkit program crashes under Mesa's default driver, the GL tests would too,
  # for reasons that are not polyedit's: they use the software driver that ends cleanly there,
  # and where none does, they are skipped with the bare program's statuses as the reason.
  local gl_env=() bare_result soft_result bare_status soft_status gl_skip_reason=""
  bare_result="$(toolkit_exit_status "$bare" "$qemu" "$build/toolkit_exit.log")"
  bare_status="${bare_result%% *}"
  echo "-- the bare toolkit program under $(basename "$qemu") with Mesa's default driver: exit status $bare_status, ${bare_result#* }"
  if [ "$bare_status" -ne 0 ]; then
    soft_result="$(toolkit_exit_status "$bare" "$qemu" "$build/toolkit_exit.log" GALLIUM_DRIVER=softpipe)"
    soft_status="${soft_result%% *}"
    echo "-- the same with GALLIUM_DRIVER=softpipe: exit status $soft_status, ${soft_result#* }"
    if [ "$soft_status" -eq 0 ]; then
      gl_env=(GALLIUM_DRIVER=softpipe)
      server_note="$server_note, with Mesa's softpipe driver (a bare toolkit program ends with status $bare_status under the default one here)"
    else
      tail -n 5 "$build/toolkit_exit.log"
      gl_skip_reason="a bare toolkit program that draws the same picture (tests/port/toolkit_exit.cpp) ends with status $bare_status under Mesa's default driver and $soft_status under softpipe here (${soft_result#* }): the emulator's or Mesa's, not polyedit's"
    fi
  fi

  local driver_entry
  driver_entry="$(arch_gl_driver "$arch")"
  if [ -n "$driver_entry" ] && [ -z "$gl_skip_reason" ]; then
    gl_env=(GALLIUM_DRIVER="${driver_entry%%|*}")
    server_note="$server_note, with Mesa's ${driver_entry%%|*} driver"
    echo "-- the GL tests draw with GALLIUM_DRIVER=${driver_entry%%|*}: ${driver_entry#*|}"
  fi

  echo "-- building for $arch ($gnu_type) with -Werror"
  if ! cmake -S "$repo" -B "$build" --preset test \
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$cpu" \
        -DCMAKE_CXX_COMPILER="$gnu_type-g++" -DPKG_CONFIG_EXECUTABLE="/usr/bin/$gnu_type-pkg-config" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu" >>"$log" 2>&1 ||
     ! cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
    { tail -n 40 "$build/build.log" 2>/dev/null; tail -n 40 "$log"; } >&2 || true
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
  if [ -n "$gl_skip_reason" ]; then
    while read -r name; do
      unemulated_names | grep -x -- "$name" >/dev/null && continue  # named below, for its own reason
      skipped+=("$name")
      echo "skipped $name: $gl_skip_reason"
    done < <(cd "$build" && ctest -N -L gl | sed -n 's/^ *Test *#[0-9]*: //p'; echo bench_smoke)
  fi
  local fuse_reason="it starts the tests' own FUSE file system (read_txt_fs), a foreign binary, which runs only through binfmt_misc"
  while read -r name; do
    skipped+=("$name")
    echo "skipped $name: $fuse_reason"
  done < <(cd "$build" && ctest -N -L fuse | sed -n 's/^ *Test *#[0-9]*: //p')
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
  (cd "$build" && env PATH="$path" "${gl_env[@]}" \
     ctest -j"$jobs" --output-on-failure -E "$(exact_names_regex "${skipped[@]}")") >"$ctest_log" 2>&1 ||
    ctest_status=$?
  grep -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" || true
  sed -n '/tests passed, /,$p' "$ctest_log"
  local summary total=0 failed=0
  summary="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n1 || true)"
  if [ -n "$summary" ]; then
    total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
    failed="$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")"
  fi
  if [ -z "$summary" ] || [ "$ctest_status" -ne 0 ]; then
    grep -v -E '^ *[0-9]+/[0-9]+ Test' "$ctest_log" | tail -n 60 >&2
    [ "$failed" -ne 0 ] || failed=1
  fi

  # The loader's cases as the user nobody, as ctest would run them, with the test binary
  # behind a wrapper that starts it under the emulator, in a folder nobody may read.
  local command=()
  mapfile -t command < <(cd "$build" && ctest --show-only=json-v1 -R '^loader_as_ordinary_user$' |
                         jq -r '.tests[0].command[]?')
  total=$((total + 1))
  if [ "${#command[@]}" -lt 2 ]; then
    echo "loader_as_ordinary_user: FAILED (ctest gives no command for it)"
    failed=$((failed + 1))
  else
    local wrap
    wrap="$(mktemp -d /var/tmp/port-check-user.XXXXXX)"
    chmod 755 "$wrap"
    cp "${command[1]}" "$wrap/model_tests.$arch"
    printf '#!/bin/sh\nexec %s %s/model_tests.%s "$@"\n' "$qemu" "$wrap" "$arch" >"$wrap/model_tests"
    chmod 755 "$wrap/model_tests"
    echo "-- loader_as_ordinary_user, its binary under $(basename "$qemu")"
    if "${command[0]}" "$wrap/model_tests" "${command[@]:2}" >"$build/ordinary_user.log" 2>&1; then
      echo "loader_as_ordinary_user: passed ($(grep -E '^\[  PASSED  \]' "$build/ordinary_user.log"))"
    else
      tail -n 40 "$build/ordinary_user.log" >&2
      echo "loader_as_ordinary_user: FAILED"
      failed=$((failed + 1))
    fi
    rm -rf "$wrap"
  fi
  # loader_as_ordinary_user ran after all, so it does not count as skipped.
  local skipped_count=$((${#skipped[@]} - 1))
  local tests_took=$((SECONDS - started))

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
          CMAKE_CROSSCOMPILING_EMULATOR="$emulator" dpkg-buildpackage -a "$arch" -P"$profiles" -us -uc -b -J"$jobs") \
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
  echo "== $arch: the bare toolkit program's exit status under Mesa's default driver: $bare_status${gl_env[*]:+; the GL tests ran with ${gl_env[*]}}${gl_skip_reason:+; the GL tests and bench_smoke skipped}"
  echo "== $arch: in the root, tests in $tests_took s, packages in $((SECONDS - started - tests_took)) s"
  [ "$failed" -eq 0 ] && [ "$package_failed" -eq 0 ]
}

# The whole of it in one function, read before it runs: an edit of this file while a check
# runs (they take minutes) does not change what the running one does.
main() {
  cross_architectures="arm64|armel|armhf|ppc64el|riscv64|s390x|mips64el|mipsel"
  usage="usage: $0 i386|${cross_architectures} [12|13]"
  case "${1:-}" in
    --emulator-skips)
      mapfile -t names < <(unemulated_names)
      exact_names_regex "${names[@]}"
      exit 0 ;;
    --in-root)
      check_in_root "$2" "$3"
      exit ;;
    i386|arm64|armel|armhf|ppc64el|riscv64|s390x|mips64el|mipsel) arch="$1" ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  # riscv64 came with Debian 13; the others default to Debian 12 (mips64el and mipsel are not in 13).
  default_release=12
  [ "$arch" = riscv64 ] && default_release=13
  release="${2:-$default_release}"
  case "$release" in
    12|bookworm|13|trixie) ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  [ "$(id -u)" -eq 0 ] || { echo "$0: needs root (it makes a fresh Debian root)" >&2; exit 2; }

  if [ "$arch" = i386 ]; then
    exec "$repo/ci/fresh-root-check.sh" --arch i386 "$release"
  fi
  # The build's jobs; the tests take their turns on the one X server whatever the number.
  jobs="${POLYEDIT_PORT_JOBS:-$(nproc)}"
  mkdir -p "$repo/build-port"
  out="$repo/build-port/$arch-$release.log"
  echo "== $arch: cross build and tests under qemu, in a fresh Debian $release root (log: $out)"
  start=$SECONDS
  status=0
  "$repo/ci/fresh-root-check.sh" "$release" "ci/port-check.sh --in-root $arch $jobs" 2>&1 | tee "$out" ||
    status=$?
  echo "== $arch: the port check took $((SECONDS - start)) s in all" | tee -a "$out"
  exit "$status"
}
main "$@"

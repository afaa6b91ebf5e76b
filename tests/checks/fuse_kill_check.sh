#!/usr/bin/env bash
# A FUSE test killed with SIGKILL, as a ctest timeout or a stopped CI run kills it, leaves no
# mount and no file system process behind: RUNS runs of the FUSE loader tests (repeated, so
# that they go on for a while), each killed with SIGKILL at a random moment while one of its
# file systems is mounted: the tests' process alone or their process group (and on asking the
# file system itself first, which its fusermount3 is to unmount). After each, every mount and
# process of the run must be gone.
#   tests/checks/fuse_kill_check.sh FUSE_LOADER_TESTS [RUNS [--file-system-too]]
# Status 77 (a skip) where FUSE cannot be used here.
set -uo pipefail
binary="$1"
runs="${2:-5}"
if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ]; then
  echo "SKIP: /dev/fuse is missing or cannot be opened here: no FUSE file system can run"
  exit 77
fi
if [ "$(id -u)" -ne 0 ] && [ ! -e /etc/mtab ]; then
  echo "SKIP: /etc/mtab is missing, where fusermount3 looks for a mount to unmount it for a user other than root"
  exit 77
fi
work="$(mktemp -d)"
chmod 755 "$work"

# The run's mounts: its tests make their folders in TMPDIR, which is $work.
mounts_of_run() { awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/mounts; }
# The run's file systems and their fusermount3, by their command lines, which name a folder in
# $work (a zombie's is empty: it has ended). The tests themselves have been waited for.
processes_of_run() { pgrep -a -f -- "$work/" || true; }
# Waits, by looking again, until nothing of the run is left; fusermount3 unmounts a moment after
# the file system's end. The bound only ends a check that has failed.
gone() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -z "$(mounts_of_run)" ] && [ -z "$(processes_of_run)" ] && return 0
    sleep 0.05
  done
  return 1
}

# The file system killed on its own is left to fusermount3's auto_unmount, which Debian 12's
# does and Debian 13's did not (3.17.2, with /etc/mtab or without): that kind of kill only on
# asking, with --file-system-too.
kinds=2
if [ "${3:-}" = --file-system-too ]; then
  kinds=3
  [ -e /etc/mtab ] || echo "note: /etc/mtab is missing, without which fusermount3 cannot unmount a file system that was killed"
fi
status=0
for ((run = 1; run <= runs; run++)); do
  case $((run % kinds)) in
    1) target=process ;;
    0) [ "$kinds" -eq 2 ] && target="process group" || target="file system, then the process," ;;
    2) target="process group" ;;
  esac
  # Its own process group, so that killing that group reaches nothing else.
  TMPDIR="$work" setsid "$binary" --gtest_filter='*Fuse*' --gtest_repeat=50 >"$work/run$run.log" 2>&1 &
  pid=$!
  # A random moment, and then the next one at which a file system of the run is mounted (each
  # is for a few milliseconds only): the tests are stopped there, and looked at again, so that
  # the kill finds that file system mounted and running. Or the end of the run's tests.
  delay="0.$(printf '%03d' $((RANDOM % 1000)))"
  sleep "$delay"
  mounted="none of its file systems mounted"
  fs=""
  while kill -0 "$pid" 2>/dev/null; do
    grep -qF " $work/" /proc/mounts || continue
    kill -STOP "$pid"
    fs="$(pgrep -f -- "read_txt_fs $work/" | head -n1)"
    if [ -n "$fs" ] && grep -qF " $work/" /proc/mounts; then
      mounted="file system $fs mounted"
      break
    fi
    kill -CONT "$pid"
  done
  case "$target" in
    process) kill -KILL "$pid" ;;
    "process group") kill -KILL -- "-$pid" ;;
    *) [ -z "$fs" ] || kill -KILL "$fs"; kill -KILL "$pid" ;;  # the stopped tests cannot unmount it
  esac
  wait "$pid" 2>/dev/null
  if gone; then
    echo "run $run: killed its $target at $delay s or later, $mounted: no mount, no process left"
  else
    echo "FAIL: run $run, its $target killed at $delay s or later, $mounted: expected no mount and no process of it, found:"
    mounts_of_run | sed 's/^/  mount: /'
    processes_of_run | sed 's/^/  process: /'
    status=1
  fi
done

# Clean up what a failed run left, then the folders.
for pid in $(pgrep -f -- "$work/"); do
  kill "$pid" 2>/dev/null
done
for m in $(mounts_of_run); do
  umount -l "$m" 2>/dev/null || fusermount3 -u -z "$m" 2>/dev/null || true
done
rm -rf --one-file-system "$work"
[ "$status" -ne 0 ] || echo "PASS: $runs runs killed with SIGKILL left no mount and no file system process"
exit "$status"

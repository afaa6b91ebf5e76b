#!/usr/bin/env bash
# Runs a command with DISPLAY on a virtual X server (Xvfb) of its own:
#   tools/with-xvfb.sh COMMAND [ARG...]
# The server picks a free display itself (-displayfd): it sees every server on the machine,
# those of other roots too, whose abstract socket names are shared, where lock files in one
# /tmp tell only of that root's. Once the command ends the server is stopped and waited for, so
# that its socket and lock file go with it; the command's exit status is the script's.
# Sourced, it only defines xvfb_start and xvfb_stop, for a script that starts its own; they
# hold under set -e.

xvfb_screen_file="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/xvfb_screen.sh"
xvfb_pid=""
xvfb_folder=""

# Starts Xvfb (or what PATH names so) with the screen of cmake/xvfb_screen.sh and exports
# DISPLAY. The server's own output goes to LOG if given, else it is shown only when the server
# does not start.
xvfb_start() {
  local log="${1:-}" number xvfb_server_args
  xvfb_server_args="$(. "$xvfb_screen_file" && echo "$xvfb_server_args")" ||
    { echo "with-xvfb: cannot read $xvfb_screen_file" >&2; return 1; }
  xvfb_folder="$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")" ||
    { echo "with-xvfb: cannot make a folder in ${TMPDIR:-/tmp}" >&2; return 1; }
  [ -n "$log" ] || log="$xvfb_folder/server.log"
  mkfifo "$xvfb_folder/display" || { echo "with-xvfb: cannot make a pipe in $xvfb_folder" >&2; return 1; }
  # Its arguments are split into words here.
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 $xvfb_server_args 3>"$xvfb_folder/display" </dev/null >>"$log" 2>&1 &
  xvfb_pid=$!
  # The server writes its display number once it accepts clients; it has failed if it closes
  # the pipe first.
  if ! read -r number <"$xvfb_folder/display" || [ -z "$number" ]; then
    local status=0
    wait "$xvfb_pid" 2>/dev/null || status=$?
    echo "with-xvfb: Xvfb did not start (exit status $status); it printed:" >&2
    tail -n 20 "$log" >&2
    xvfb_pid=""
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$number"
}

# Stops the server xvfb_start started, and waits until it has gone.
xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [ -n "$xvfb_folder" ]; then
    rm -rf "$xvfb_folder"
    xvfb_folder=""
  fi
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
  fi
  trap xvfb_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  xvfb_start "" || exit 1
  # Waited for in the background, so that a signal to this script ends the command (which, as
  # a background job, ignores SIGINT) and then the server at once. Its input stays this one's.
  "$@" <&0 &
  command_pid=$!
  trap 'kill -TERM "$command_pid" 2>/dev/null; wait "$command_pid"; exit 130' INT
  trap 'kill -TERM "$command_pid" 2>/dev/null; wait "$command_pid"; exit 143' TERM
  wait "$command_pid"
  exit $?
fi

#!/usr/bin/env bash
# A menu's launch: GLib reads the desktop entry and starts it (gio launch) from a launcher whose
# own folder is not the home folder, with the program found by its name on the PATH. The
# program must run in the home folder and read the read.txt there, and its window must carry
# the entry's StartupWMClass as its WM_CLASS and the program's own pid as its _NET_WM_PID.
#   desktop_launch_check.sh DESKTOP_ENTRY PROGRAM
set -uo pipefail
entry="$(realpath "$1")" program="$(realpath "$2")"
. "$(dirname "$0")/../../cmake/xvfb_screen.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/polyedit-launch.XXXXXX")"
xvfb=-1 launched=""
cleanup() {
  [ -n "$launched" ] && kill "$launched" 2>/dev/null
  [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/home" "$work/elsewhere"
printf '100\n100\n100\n400\n400\n400\n' >"$work/home/read.txt"  # none in the launcher's folder

# The server says its display number once it is ready; the read waits for that.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$xvfb_screen" 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb=$!
read -r -t 60 number <"$work/displayfd" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
export DISPLAY=":$number"

(cd "$work/elsewhere" && exec env HOME="$work/home" PATH="$(dirname "$program"):$PATH" gio launch "$entry") \
  >"$work/out.txt" 2>"$work/err.txt" || fail "gio launch $entry failed: $(cat "$work/err.txt")"

# The launched process: the program, on our display. Its window: the top-level one with a WM_CLASS.
ours() { for p in /proc/[0-9]*; do
  [ "$(readlink "$p/exe" 2>/dev/null)" = "$program" ] && tr '\0' '\n' <"$p/environ" 2>/dev/null |
    grep -qx "DISPLAY=$DISPLAY" && echo "${p#/proc/}"; done; }
window=""
deadline=$((SECONDS + 60))  # each round asks the server; a launch that never shows ends at the deadline
while [ "$SECONDS" -lt "$deadline" ]; do
  [ -z "$launched" ] && launched="$(ours | head -n 1)"
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '= ' && window="$w" && break
  done
  [ -n "$window" ] && [ -n "$launched" ] && break
done
[ -n "$launched" ] || fail "expected the entry to start $program, found no such process; gio said: $(cat "$work/err.txt")"
[ -n "$window" ] || fail "expected a window with a WM_CLASS, found none"

startup_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
wm_class="$(xprop -id "$window" WM_CLASS | sed 's/^[^=]*= //')"
[ "$wm_class" = "\"$startup_class\", \"$startup_class\"" ] ||
  fail "expected the window's WM_CLASS \"$startup_class\", \"$startup_class\" (the entry's StartupWMClass), found $wm_class"
pid="$(xprop -id "$window" _NET_WM_PID | sed -n 's/^_NET_WM_PID(CARDINAL) = //p')"
[ "$pid" = "$launched" ] || fail "expected the window's _NET_WM_PID $launched (the program's pid), found '$pid'"
folder="$(readlink "/proc/$launched/cwd")"
[ "$folder" = "$work/home" ] || fail "expected the program to run in the home folder $work/home, found $folder"
# The home folder's read.txt was read: nothing said of a missing one.
[ ! -s "$work/out.txt" ] || fail "expected no message (the home folder's read.txt read), found: $(cat "$work/out.txt")"
echo "PASS: launched from $work/elsewhere, $program ran in the home folder, its window WM_CLASS $wm_class, _NET_WM_PID $pid"

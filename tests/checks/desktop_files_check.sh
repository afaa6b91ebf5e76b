#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as they are installed: desktop-file-validate and
# appstreamcli validate --pedantic find nothing to say about them, and they name each other, the
# icon and the program the way a desktop looks them up.
#   desktop_files_check.sh DESKTOP_ENTRY METAINFO ICON PROGRAM_NAME
set -uo pipefail
desktop="$1" metainfo="$2" icon="$3" program="$4"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

status=0
out="$(desktop-file-validate "$desktop" 2>&1)" || status=$?
[ "$status" -eq 0 ] && [ -z "$out" ] ||
  fail "expected desktop-file-validate to accept $desktop silently, found status $status: $out"
# On success appstreamcli ends with one line of its own, "✔ Validation was successful."; anything
# else is an issue, pedantic hints included.
status=0
out="$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1)" || status=$?
issues="$(grep -v -e '^$' -e '^.*Validation was successful\.$' <<<"$out" || true)"
[ "$status" -eq 0 ] && [ -z "$issues" ] ||
  fail "expected appstreamcli validate --pedantic to find no issue in $metainfo, found status $status: $out"

# What the desktop looks up: the entry by the metainfo's launchable, the icon by the entry's
# Icon key, the program by its Exec and TryExec lines, and the metainfo by the component's id.
id="$(basename "$metainfo" .metainfo.xml)"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(basename "$desktop")" = "$id.desktop" ] || fail "expected the desktop entry to be $id.desktop, found $(basename "$desktop")"
grep -q "<id>$id</id>" "$metainfo" || fail "expected the component id $id in $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "expected the metainfo to launch $id.desktop, found: $(grep launchable "$metainfo")"
[ "$(key Icon)" = "$(basename "$icon" .svg)" ] || fail "expected Icon=$(basename "$icon" .svg), found Icon=$(key Icon)"
# A menu starts it in the home folder (cd with no folder goes there), whatever the launcher's own.
[ "$(key Exec)" = "sh -c \"cd; exec $program\"" ] || fail "expected Exec=sh -c \"cd; exec $program\", found Exec=$(key Exec)"
[ "$(key TryExec)" = "$program" ] || fail "expected TryExec=$program, found TryExec=$(key TryExec)"
# A menu starts the program in the home folder, where it reads read.txt: both texts say so.
grep -q 'read\.txt.*home folder' <<<"$(key Comment)" || fail "expected the Comment to say that read.txt is read from the home folder from a menu, found: $(key Comment)"
grep -q 'read\.txt' "$metainfo" && grep -q 'home folder' "$metainfo" ||
  fail "expected the metainfo's description to say that read.txt is read from the home folder from a menu"

# A menu shows the entry and starts it without a terminal: desktop-file-validate accepts the
# entry either way.
for hiding in NoDisplay Hidden; do
  case "$(key "$hiding")" in "" | false) ;; *) fail "expected the menu to show the entry, found $hiding=$(key "$hiding")" ;; esac
done
[ "$(key Terminal)" = false ] || fail "expected Terminal=false, found Terminal=$(key Terminal)"
# The newest release the metainfo names is the project's version, where the build says it.
if [ -n "${POLYEDIT_VERSION:-}" ]; then
  release="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*="\(.*\)"/\1/')"
  [ "$release" = "$POLYEDIT_VERSION" ] ||
    fail "expected the metainfo's newest release to be the project's version $POLYEDIT_VERSION, found '$release'"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the desktop entry and the metainfo validate silently and name each other, the icon and $program"

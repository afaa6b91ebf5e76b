#!/usr/bin/env bash
# Builds the Debian package of polyedit for this machine's release, checks the source and the
# binary package with lintian (no tag at all, pedantic and informational ones included) and
# prints the path of the .deb as its last line.
# From a copy of the files git knows or would take (build-package/), so no build tree gets in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" package
out="$root/build-package"
rm -rf "$out"
mkdir -p "$out/polyedit"
git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) | tar -C "$out/polyedit" -xf -
# Debian 12's lintian knows the policy only up to 4.6.2, so it calls the package's current
# Standards-Version newer than it knows; on such a release the copy adds that one tag to the
# package's overrides.
standards="$(sed -n 's/^Standards-Version: *//p' "$root/debian/control")"
if ! grep -q "\"version\" *: *\"$standards" /usr/share/lintian/data/debian-policy/releases.json; then
  echo "polyedit source: newer-standards-version $standards *" >>"$out/polyedit/debian/source/lintian-overrides"
fi
(cd "$out/polyedit" && dpkg-buildpackage -us -uc -J"$(nproc)") >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is in $out/build.log" >&2
  exit 1
}
deb="$(ls "$out"/polyedit_*_"$(dpkg --print-architecture)".deb)" ||
  { echo "dpkg-buildpackage made no .deb of this machine's architecture in $out" >&2; exit 1; }
dsc="$(ls "$out"/polyedit_*.dsc)" || { echo "dpkg-buildpackage made no .dsc in $out" >&2; exit 1; }
# As root (CI, a fresh root) lintian warns against unpacking packages; these two are our own.
tags="$(lintian -I -E --pedantic --fail-on none --allow-root "$dsc" "$deb")" ||
  { echo "lintian itself failed (status $?) on $dsc and $deb" >&2; exit 1; }
if [ -n "$tags" ]; then
  echo "$tags" >&2
  echo "lintian reported the tags above" >&2
  exit 1
fi
echo "$deb"

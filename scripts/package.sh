#!/usr/bin/env bash
# Builds the Debian package of polyedit for this machine's release, checks it with lintian
# (no error, no warning) and prints the path of the .deb as its last line.
# From a copy of the files git knows or would take (build-package/), so no build tree gets in.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" package
out="$root/build-package"
rm -rf "$out"
mkdir -p "$out/polyedit"
git -C "$root" ls-files -z --cached --others --exclude-standard | (cd "$root" && tar --null -T - -cf -) | tar -C "$out/polyedit" -xf -
(cd "$out/polyedit" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is in $out/build.log" >&2
  exit 1
}
deb="$(ls "$out"/polyedit_*_"$(dpkg --print-architecture)".deb)"
lintian --fail-on error,warning "$deb"
echo "$deb"

#!/usr/bin/env bash
# Installs the Debian packages polyedit needs that are missing: "build" for the program,
# "test" for the program and its test suites, "coverage" for tools/coverage.sh, "mutation"
# for tools/mutation/mutation.sh, "package" for tools/package.sh. The lists are the Build-Depends of debian/control, each step one set
# of build profiles; "build" leaves out debhelper, which only a package build uses. Packages
# only; through sudo when not root, and where neither is possible (no sudo, or one that refuses
# this user) it says what to run as root and fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
control="$root/debian/control"

step="${1:-build}"
case "$step" in
  build) profiles=nocheck ;;
  test) profiles=pkg.polyedit.test ;;
  coverage) profiles=pkg.polyedit.test,pkg.polyedit.coverage ;;
  mutation) profiles=pkg.polyedit.test,pkg.polyedit.mutation ;;
  package) profiles=pkg.polyedit.package ;;
  *) echo "usage: $0 [build|test|coverage|mutation|package]" >&2; exit 2 ;;
esac

# The Build-Depends relations that hold for these profiles on this architecture, one a line,
# as the names of their alternatives; build-essential first, which every build depends on.
# debhelper-compat, a name no package has, is named as debhelper, which provides it; the build
# step leaves it out. Versions are not compared: apt-get build-dep, which installs them, does that.
wanted_relations() {
  awk -v active="$profiles" -v arch="$(dpkg --print-architecture 2>/dev/null || true)" -v step="$step" '
    BEGIN { n = split(active, names, ","); for (i = 1; i <= n; i++) on[names[i]] = 1 }
    /^#/ { next }
    /^[ \t]*$/ { if (text != "") exit; next }  # the source paragraph ends
    /^[^ \t]/ { field = tolower($0) ~ /^build-depends(-arch|-indep)?:/
                if (field) { sub(/^[^:]*:/, ""); text = text "," $0 }
                next }
    field { text = text " " $0 }
    # A term of a restriction list: a profile, "!" for its absence.
    function holds(term) { return substr(term, 1, 1) == "!" ? !on[substr(term, 2)] : on[term] }
    function applies(relation,   lists, list, terms, t, k, found, any) {
      lists = 0; any = 0
      while (match(relation, /<[^>]*>/)) {
        list = substr(relation, RSTART + 1, RLENGTH - 2)
        relation = substr(relation, 1, RSTART - 1) " " substr(relation, RSTART + RLENGTH)
        lists++; found = 1
        k = split(list, terms, " ")
        for (t = 1; t <= k; t++) if (!holds(terms[t])) found = 0
        if (found) any = 1
      }
      if (lists > 0 && !any) return 0
      if (match(relation, /\[[^]]*\]/)) {
        list = substr(relation, RSTART + 1, RLENGTH - 2)
        k = split(list, terms, " "); found = 0
        for (t = 1; t <= k; t++) {
          if (terms[t] == arch || terms[t] == "!" arch) found = 1
        }
        if (substr(terms[1], 1, 1) == "!" ? found : !found) return 0
      }
      return 1
    }
    END {
      print "build-essential"
      n = split(text, relations, ",")
      for (r = 1; r <= n; r++) {
        if (!applies(relations[r])) continue
        line = relations[r]
        gsub(/<[^>]*>|\[[^]]*\]|\([^)]*\)|:[a-z0-9-]+/, " ", line)
        gsub(/\|/, " ", line)
        gsub(/[ \t]+/, " ", line); sub(/^ /, "", line); sub(/ $/, "", line)
        if (line == "debhelper-compat") { if (step == "build") continue; line = "debhelper" }
        if (line != "") print line
      }
    }' "$control"
}

# The packages installed here and the names they provide, on one line between spaces.
installed_names() {
  { dpkg-query -W -f='${db:Status-Status} ${Package} ${Provides}\n' 2>/dev/null || true; } |
    awk '$1 == "installed" { line = $0; gsub(/\([^)]*\)|,|:[a-z0-9-]+/, " ", line)
                             k = split(line, names, " ")
                             for (i = 2; i <= k; i++) printf " %s", names[i] }
         END { print " " }'
}

# The first name of every wanted relation that no installed package satisfies.
missing=()
installed="$(installed_names)"
while read -r -a alternatives; do
  satisfied=0
  for name in "${alternatives[@]}"; do
    case "$installed" in *" $name "*) satisfied=1 ;; esac
  done
  [ "$satisfied" -eq 1 ] || missing+=("${alternatives[0]}")
done < <(wanted_relations)
[ ${#missing[@]} -eq 0 ] && exit 0

# How they are installed: the build step by name, since apt-get build-dep would bring
# debhelper too; the others as the package's build dependencies, versions checked.
if [ "$step" = build ]; then
  install=(apt-get install --no-install-recommends "${missing[@]}")
  shown="${install[*]}"
else
  install=(apt-get build-dep --no-install-recommends -P "$profiles" "$root")
  shown="${install[*]:0:5} $(printf '%q' "$root")"
fi

# Says plainly what is missing and how to install it, for a user who cannot do it from here.
explain_missing() {
  {
    echo "polyedit needs these Debian packages, which are not installed: ${missing[*]}"
    echo "They cannot be installed from here: $1. As root, run:"
    echo "  apt-get update && $shown"
    echo "and then this command again."
  } >&2
  exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || explain_missing "that needs root, and sudo is not available"
  # sudo asks for a password at most here, on the terminal, before the steps' log takes its output.
  sudo -n true 2>/dev/null || sudo -v ||
    explain_missing "that needs root, and sudo refused, or had no terminal to ask for a password on"
  sudo=(sudo)
fi
# One line a step; apt's own output goes to a log, whose end is shown when a step fails and
# which is removed once every step has passed.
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
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${install[@]:0:2}" -y "${install[@]:2}"
rm -f "$log"

# The installed packages that a list of package names brings: those named, what they depend on
# (Depends and Pre-Depends, every alternative), and for a virtual name its providers, as this
# machine's package database records them. Sourced:
#   installed_closure "NAMES"    prints one package a line, sorted
installed_closure() {
  dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Depends}, ${Pre-Depends}\t${Provides}\n' |
  awk -F '\t' -v named="$1" '
  function clean(list, names,   n, i, parts) {
    gsub(/\([^)]*\)|:[a-z0-9-]+/, "", list); gsub(/\|/, ",", list)
    n = split(list, parts, ","); for (i = 1; i <= n; i++) { gsub(/ /, "", parts[i]); names[i] = parts[i] }
    return n
  }
  $1 == "installed" {
    depends[$2] = depends[$2] "," $3; installed[$2] = 1
    n = clean($4, p); for (i = 1; i <= n; i++) if (p[i] != "") providers[p[i]] = providers[p[i]] " " $2
  }
  END {
    n = split(named, queue, " "); head = 1
    while (head <= n) {
      name = queue[head++]
      if (name == "" || seen[name]) continue
      seen[name] = 1
      if (name in providers) { k = split(providers[name], more, " "); for (i = 1; i <= k; i++) queue[++n] = more[i] }
      if (!(name in installed)) continue
      print name
      k = clean(depends[name], more); for (i = 1; i <= k; i++) queue[++n] = more[i]
    }
  }' | sort -u
}

#!/usr/bin/env bash
# Runs a command as on a machine where the given Debian packages are not installed: in a mount
# namespace of its own, the directories that hold their files are overlaid and the files removed
# from the overlays, so headers, libraries and CMake files are really gone for the command while
# the system itself stays as it is. A package that is not installed is absent already. Exits 77,
# saying why, where this user may not make a mount namespace.
#   without_packages.sh "PACKAGE..." COMMAND [ARGUMENTS...]
set -euo pipefail
packages="$1"
shift
# Root makes one directly; an ordinary user through a user namespace of its own, where it is root.
if [ "$(id -u)" -eq 0 ]; then as=(unshare -m --propagation private); else as=(unshare -r -m --propagation private); fi
# Its mounts must stay its own: where they cannot be made private (in a chroot, whose root is
# no mount point), the overlays could hide the packages from every process.
if ! err="$("${as[@]}" true 2>&1)"; then
  echo "SKIP: no mount namespace of its own for this user (${as[*]} said: $err), so packages cannot be hidden" >&2
  exit 77
fi
arch="$(dpkg --print-architecture)" || { echo "FAIL: dpkg cannot name this machine's architecture" >&2; exit 1; }
files=""
for p in $packages; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$p:$arch" 2>/dev/null || true)"
  [ "$status" = installed ] || continue
  while IFS= read -r f; do
    if [ -L "$f" ] || [ -f "$f" ]; then files+="$f"$'\n'; fi
  done < <(dpkg -L "$p:$arch" 2>/dev/null)
done
scratch="$(mktemp -d)"
status=0
"${as[@]}" bash -c '
  set -euo pipefail
  scratch="$1" files="$2"
  shift 2
  mount -t tmpfs polyedit-hidden "$scratch"  # the upper layers, which go with the namespace
  # One overlay for each topmost directory: an overlay holds the files beneath it, and overlays
  # inside overlays would soon pass the depth of stacking that the kernel allows.
  layered=()
  n=0
  while IFS= read -r dir; do
    for done_dir in "${layered[@]}"; do [[ "$dir/" == "$done_dir/"* ]] && continue 2; done
    n=$((n + 1))
    mkdir "$scratch/$n" "$scratch/$n/upper" "$scratch/$n/work"
    mount -t overlay polyedit-hidden -o "lowerdir=$dir,upperdir=$scratch/$n/upper,workdir=$scratch/$n/work" "$dir"
    layered+=("$dir")
  done < <(printf "%s" "$files" | xargs -r -d "\n" dirname | LC_ALL=C sort -u)
  # In a user namespace the files of the real root cannot be removed, overlay or not.
  if ! error="$(printf "%s" "$files" | xargs -r -d "\n" rm -f 2>&1)"; then
    echo "SKIP: the files of the packages cannot be removed in this namespace: $error" >&2
    exit 77
  fi
  exec "$@"' without_packages "$scratch" "$files" "$@" || status=$?
rmdir "$scratch"
exit "$status"

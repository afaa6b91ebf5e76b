#!/usr/bin/env bash
# Runs the test command as a new user would on a fresh Debian machine: a minimal root made by
# debootstrap (plus git), a clone of this repository's HEAD in it, and scripts/test.sh inside.
#   ci/fresh-root-check.sh [--arch ARCH] 13|trixie|12|bookworm [COMMAND...]
# ARCH is a Debian architecture this machine's processor runs natively (i386 on amd64, say);
# the default is the machine's own. COMMAND, run in the clone instead of scripts/test.sh,
# tries any other newcomer's step.
# Needs root. The mirror is the one this machine's apt already uses. The bare root is cached
# per release and architecture as a tarball in POLYEDIT_ROOT_CACHE (default
# /var/cache/polyedit-fresh-root) and unpacked anew for every run, so each run starts from the
# same fresh state.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: $0 [--arch ARCH] 12|bookworm|13|trixie [COMMAND...]"

arch="$(dpkg --print-architecture)"
if [ "${1:-}" = --arch ]; then
  [ -n "${2:-}" ] || { echo "$usage" >&2; exit 2; }
  arch="$2"
  shift 2
fi
case "${1:-}" in
  12|bookworm) codename=bookworm ;;
  13|trixie) codename=trixie ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
shift
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot and mounts)" >&2; exit 2; }

# The first Debian archive in this machine's apt sources (deb822 or one-line form), security
# archives aside.
mirror_from_apt() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; break } }' "$f"
  done
}
mirror="$(mirror_from_apt | grep -v -- '-security' | grep -E '^(https?|file):' | head -n1 || true)"
[ -n "$mirror" ] || { echo "$0: no Debian mirror found in this machine's apt sources" >&2; exit 1; }

# Another apt on this machine (an install of its own, say) holds its locks for a while: apt's
# own lock timeout waits for the dpkg lock. apt-get update has no such wait for the lists' lock,
# so it is tried again while that lock is what stops it; it runs only when the lists know no
# debootstrap.
lock_wait=3600
if ! command -v debootstrap >/dev/null; then
  if ! apt-cache show debootstrap >/dev/null 2>&1; then
    until out="$(apt-get update -qq 2>&1)"; do
      grep -q 'Could not get lock' <<<"$out" && [ "$SECONDS" -lt "$lock_wait" ] || { echo "$out" >&2; exit 1; }
      sleep 5
    done
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq \
    --no-install-recommends debootstrap >/dev/null
fi

cache="${POLYEDIT_ROOT_CACHE:-/var/cache/polyedit-fresh-root}"
base="$cache/$codename-$arch-minbase-git.tar"
mkdir -p "$cache"
# One maker of a bare root at a time: another run of the same release and architecture waits
# for the tarball rather than making it again.
exec {cache_lock}>"$base.lock"
flock "$cache_lock"
if [ ! -s "$base" ]; then
  # Said plainly here, rather than as debootstrap's missing Packages file.
  release="$(mktemp)"
  if ! /usr/lib/apt/apt-helper download-file "$mirror/dists/$codename/Release" "$release" >/dev/null 2>&1; then
    rm -f "$release"
    echo "$0: cannot read $mirror/dists/$codename/Release" >&2
    exit 1
  fi
  if ! grep -qE "^Architectures:(.* )?$arch( |\$)" "$release"; then
    rm -f "$release"
    echo "$0: the mirror $mirror carries no $arch packages for $codename" >&2
    exit 1
  fi
  rm -f "$release"
  echo "== making a bare $codename $arch root from $mirror (cached in $base)"
  staging="$(mktemp -d "$cache/staging.XXXXXX")"
  if ! debootstrap --arch="$arch" --variant=minbase --include=git,ca-certificates "$codename" "$staging" "$mirror" \
      >"$staging.log" 2>&1; then
    tail -n 30 "$staging.log" >&2
    rm -rf "$staging" "$staging.log"
    exit 1
  fi
  chmod 755 "$staging"  # mktemp made it private; it becomes the root's own "/"
  tar -C "$staging" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$staging" "$staging.log"
fi
exec {cache_lock}>&-

work="$(mktemp -d /var/tmp/polyedit-fresh-root.XXXXXX)"
target="$work/root"
mounted=()
# The processes whose root is the fresh root, by id.
processes_in_root() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" != "$target" ] || echo "${proc#/proc/}"
  done
}
cleanup() {
  local i pids
  # What still runs in the root (an interrupted build, a daemon it started) ends first, or the
  # removal below races its writes.
  for ((i = 0; i < 50; i++)); do
    pids="$(processes_in_root)"
    [ -n "$pids" ] || break
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$target"
tar -C "$target" -xf "$base"
chmod 755 "$target"
cp /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
for m in proc sys dev dev/pts dev/shm; do
  mkdir -p "$target/$m"
  case "$m" in
    proc) mount -t proc proc "$target/proc" ;;
    sys) mount -t sysfs sys "$target/sys" ;;
    dev) mount --bind /dev "$target/dev" ;;
    dev/pts) mount -t devpts -o newinstance,ptmxmode=0666 devpts "$target/dev/pts" ;;
    dev/shm) mount -t tmpfs -o mode=1777 shm "$target/dev/shm" ;;
  esac
  mounted+=("$target/$m")
done

# A clone of what is committed here, as CI clones it; uncommitted changes are not part of it.
git clone -q "$repo" "$target/root/polyedit"
command="${*:-scripts/test.sh}"
echo "== $codename $arch: $command in a fresh root, commit $(git -C "$repo" rev-parse --short HEAD)"
# A 32-bit root on a 64-bit kernel gets a 32-bit uname too, as a 32-bit machine would show it.
personality=()
case "$arch" in i386|armel|armhf) personality=(setarch linux32) ;; esac
start=$SECONDS
"${personality[@]}" chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 CI="${CI:-}" POLYEDIT_FUZZ_SECONDS="${POLYEDIT_FUZZ_SECONDS:-60}" \
  /bin/bash -c "cd /root/polyedit && $command" </dev/null &
# Waited for in the background, so that an interrupt reaches the cleanup at once.
wait $!
echo "== $codename $arch: fresh root passed in $((SECONDS - start)) s"

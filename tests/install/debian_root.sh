#!/usr/bin/env bash
# Prints the path of a pristine Debian 12 root (minbase), made with debootstrap
# on first use and kept in a cache outside the checkout. The archive is the
# one this machine's apt sources name for bookworm.
set -euo pipefail
cache=${PELMORA_DEBOOTSTRAP_CACHE:-/var/cache/pelmora-debootstrap}
root="$cache/bookworm-minbase"

# The URI of the first deb822 or one-line source that serves the suite bookworm.
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN{RS=""; FS="\n"} {
      uri=""; ok=0; deb=0
      for (i=1;i<=NF;i++) {
        if ($i ~ /^URIs:/) { split($i, a, /[ \t]+/); uri=a[2] }
        if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) ok=1
        if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb=1
      }
      if (ok && deb && uri != "") { print uri; exit }
    }' "$f"
  done
  if [ -e /etc/apt/sources.list ]; then
    awk '$1=="deb" && $0 ~ /[ \t]bookworm[ \t]/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list
  fi
}

if [ "${1:-}" = mirror ]; then
  debian_mirror | head -n1
  exit 0
fi

mkdir -p "$cache"
# Two runs at once make the root once: the second waits for the first.
exec 9>"$cache/root.lock"
flock 9
if [ ! -e "$root/.complete" ]; then
  mirror=$(debian_mirror | head -n1)
  [ -n "$mirror" ] || { echo "no bookworm source in this machine's apt configuration" >&2; exit 1; }
  command -v debootstrap >/dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends debootstrap >/dev/null
  }
  mkdir -p "$cache"
  rm -rf "$root.partial"
  echo "install test: making a Debian 12 root with debootstrap (cached in $cache)" >&2
  debootstrap --variant=minbase bookworm "$root.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    tail -n 20 "$cache/debootstrap.log" >&2
    exit 1
  }
  rm -rf "$root"
  mv "$root.partial" "$root"
  touch "$root/.complete"
fi
echo "$root"

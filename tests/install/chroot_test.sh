#!/usr/bin/env bash
# The package on a clean Debian 12 root that, like slim images, leaves out
# /usr/share/doc: installed with apt-get without recommends (which proves its
# dependency list), then inside the root --version, --check against a
# private database, print scheduler and substitute platform service (all OK,
# then broken set-ups, each FAIL), one start of the installed program
# that imports orders and prints their tickets while another program named
# pelmoravelnar runs on the machine, an upgrade that keeps a site-owned
# installation file's owner and mode, and remove then purge, after which
# nothing of the package is left. Needs root (chroot, mounts, namespaces).
#
#   tests/install/chroot_test.sh <package.deb> <build dir>
#
# The debootstrap root and apt's downloads are cached outside the checkout
# (PELMORA_DEBOOTSTRAP_CACHE, default /var/cache/pelmora-debootstrap); the
# root is used through an overlay, so the cached one is never changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
# shellcheck source=SCRIPTDIR/order_and_ticket.sh
source "$here/order_and_ticket.sh"
deb=$(readlink -f "${1:?package}")
build=$(readlink -f "${2:?build dir}")
cache=${PELMORA_DEBOOTSTRAP_CACHE:-/var/cache/pelmora-debootstrap}

say() { echo "install test: $*"; }
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

base=$(bash "$here/debian_root.sh")
run=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-install.XXXXXX")
chmod 755 "$run"
root="$run/root"
svc="$run/svc"
mkdir -p "$root" "$run/upper" "$run/work" "$svc" "$cache/archives" "$cache/lists"
mounts=()
bridge_pid=""
ns_pid=""
sim_pid=""
decoy_pid=""

cleanup() {
  set +e
  [ -n "$bridge_pid" ] && kill -9 "$bridge_pid" 2>/dev/null
  [ -n "$ns_pid" ] && wait "$ns_pid" 2>/dev/null
  [ -n "$decoy_pid" ] && kill -9 "$decoy_pid" 2>/dev/null && wait "$decoy_pid" 2>/dev/null
  # Whatever still runs inside the root (a maintainer script's child) goes too.
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  "$root_dir/scripts/cups.sh" stop "$svc/cups" >/dev/null 2>&1
  "$root_dir/scripts/mariadb.sh" stop "$svc/db" >/dev/null 2>&1
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}"
  done
  rm -rf "$run"
}
trap cleanup EXIT

mount_it() { # <mount point> <mount arguments...>
  local point=$1
  shift
  mount "$@" "$point"
  mounts+=("$point")
}

# The root: the cached one below, this run's changes above.
mount_it "$root" -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work"
mount_it "$root/proc" -t proc proc
mount_it "$root/dev" --bind /dev
mount_it "$root/var/cache/apt/archives" --bind "$cache/archives"
mount_it "$root/var/lib/apt/lists" --bind "$cache/lists"
mkdir -p "$root$svc"
mount_it "$root$svc" --bind "$svc"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# No service may start inside the root while packages install.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# Slim images install no documentation: nothing of the package may need it.
printf 'path-exclude=/usr/share/doc/*\n' >"$root/etc/dpkg/dpkg.cfg.d/no-doc"

root_env=(/usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
  DEBIAN_FRONTEND=noninteractive)
in_root() { chroot "$root" "${root_env[@]}" "$@"; }
# apt inside the root: its lists and downloads are the cache's, shared with
# any other run of this test on the machine, so one apt at a time.
apt_in_root() { flock "$cache/apt.lock" chroot "$root" "${root_env[@]}" apt-get "$@"; }

# Everything the root held before the package came, to compare after purge.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./var/cache/apt \
    -o -path ./var/lib/apt/lists -o -path "./${run#/}" -o -path ./var/log -o -path ./tmp \
    -o -path ./var/cache/debconf -o -path ./var/lib/dpkg \) -prune -o -print | sort)
}

say "apt-get install ./$(basename "$deb") into a clean Debian 12 root"
cp "$deb" "$root/tmp/"
apt_in_root update -qq >"$run/apt.log" 2>&1 || { cat "$run/apt.log"; fail "apt-get update"; }
apt_in_root install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >>"$run/apt.log" 2>&1 \
  || { tail -n 30 "$run/apt.log"; fail "apt-get install of the package"; }
snapshot >"$run/files-installed"
in_root dpkg-query -W -f='${Package} ${Version}\n' pelmoravelnar
in_root stat -c 'install test: %n %a %U:%G' /etc/pelmoravelnar/install.conf
# Without recommends too, the platform's certificate has a trust store to meet.
in_root test -s /etc/ssl/certs/ca-certificates.crt || fail "no system trust store after install"

v=$(in_root pelmoravelnar --version)
say "--version: $v"
[ "$v" = "pelmoravelnar $(dpkg-deb -f "$deb" Version)" ] || fail "--version said '$v'"

# The services of the workstation: a POS database, a print scheduler with the
# ticket queue, the platform.
"$root_dir/scripts/mariadb.sh" start "$svc/db" >/dev/null
"$root_dir/scripts/mariadb.sh" load "$svc/db" "$root_dir/tests/fixtures/pos_schema.sql" \
  "$root_dir/tests/fixtures/sample_data.sql"
# shellcheck disable=SC1091
db_port=$(source "$svc/db/env" && echo "$PELMORA_TEST_DB_PORT")
# shellcheck disable=SC1091
db_password=$(source "$svc/db/env" && echo "$PELMORA_TEST_DB_PASSWORD")
"$root_dir/scripts/cups.sh" start "$svc/cups" >/dev/null
queue=Paket_Servis_Yazicisi
CUPS_SERVER="$svc/cups/cups.sock" "$root_dir/scripts/cups.sh" add-pdf "$svc/cups" "$queue" "$svc/tickets" >/dev/null
mkdir -p "$svc/sim" "$svc/other-ca"
"$root_dir/scripts/sim-cert.sh" "$svc/sim" >/dev/null
"$root_dir/scripts/sim-cert.sh" "$svc/other-ca" >/dev/null
(umask 077; openssl rand -hex 16 >"$svc/sim/aes.key")
"$build/velnar-sim" --cert "$svc/sim/server.pem" --key "$svc/sim/server.key" \
  --scenario "$root_dir/tools/velnar-sim/scenarios/sample.json" --aes-key-file "$svc/sim/aes.key" \
  --record "$svc/sim/requests.jsonl" --port-file "$svc/sim/port" >"$svc/sim/out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do [ -s "$svc/sim/port" ] && break; sleep 0.1; done
[ -s "$svc/sim/port" ] || fail "the substitute platform service did not start"
sim_port=$(cat "$svc/sim/port")

# The workstation's settings: the POS suite's server address, the installation file.
mkdir -p "$root/root/.config/Korventa"
printf '[Server]\nipno=127.0.0.1\n' >"$root/root/.config/Korventa/Pelmora.conf"
cp "$svc/sim/ca.pem" "$root/root/platform-ca.pem"
conf="$root/etc/pelmoravelnar/install.conf"
set_key() { # <name> <value>: sets one line of the installation file
  sed -i "/^#\?$1=/d" "$conf"
  printf '%s=%s\n' "$1" "$2" >>"$conf"
}
set_key DB_PASSWORD "$db_password"
set_key DB_PORT "$db_port"
set_key API_HOST localhost
set_key API_PORT "$sim_port"
set_key API_CA_FILE /root/platform-ca.pem
set_key AES_KEY "$(cat "$svc/sim/aes.key")"

check() { # <title> [NAME=value...]: --check with those environment values
  local title=$1
  shift
  echo "---- --check: $title"
  set +e
  in_root CUPS_SERVER="$svc/cups/cups.sock" "$@" pelmoravelnar --check >"$run/check.out" 2>"$run/check.err"
  local code=$?
  set -e
  cat "$run/check.out"
  echo "(exit status $code)"
  last_code=$code
}
expect_fail() { # <code> <pattern>
  [ "$last_code" -ne 0 ] || fail "--check passed a broken set-up"
  grep -q -- "^FAIL  $2" "$run/check.out" || fail "--check did not say: FAIL  $2"
}

check "good set-up"
[ "$last_code" -eq 0 ] || { cat "$run/check.err"; fail "--check failed on the good set-up"; }
[ "$(grep -c '^OK ' "$run/check.out")" -ge 7 ] || fail "--check printed too few OK lines"
check "wrong password" PELMORA_DB_PASSWORD=not-the-password PELMORA_DB_FALLBACK_PASSWORD=nor-this
expect_fail 1 "database: the database server at 127.0.0.1:$db_port refused user root"
check "unknown certificate" PELMORA_API_CA_FILE="$svc/other-ca/ca.pem"
expect_fail 1 "store .*certificate at localhost:$sim_port is not verified"
check "missing CA file" PELMORA_API_CA_FILE=/root/no-such-ca.pem
expect_fail 1 "store .*: the CA file API_CA_FILE /root/no-such-ca.pem cannot be read"
# The right length, the wrong key: only the platform can tell.
check "wrong envelope key" PELMORA_AES_KEY="$(openssl rand -hex 16)"
expect_fail 1 "envelope key: the platform could not open the menu request of store .* sealed with AES_KEY"

# The installed program, offscreen, as the session would start it, in a
# process namespace of its own: a bridge or demo running on this machine
# (here a stand-in under the same name) is not its business. Its
# single-instance guard counts what it sees in /proc.
mkdir -p "$run/decoy"
cp "$(command -v sleep)" "$run/decoy/pelmoravelnar"
"$run/decoy/pelmoravelnar" 3600 &
decoy_pid=$!
say "starting the installed program offscreen beside another process named pelmoravelnar"
unshare --pid --fork --kill-child --mount-proc="$root/proc" \
  chroot "$root" "${root_env[@]}" CUPS_SERVER="$svc/cups/cups.sock" QT_QPA_PLATFORM=offscreen \
  pelmoravelnar >"$run/bridge.out" 2>&1 &
ns_pid=$!
# unshare's child becomes the program (chroot and env exec it).
for _ in $(seq 1 600); do
  bridge_pid=$(pgrep -P "$ns_pid" || true)
  [ -n "$bridge_pid" ] && break
  kill -0 "$ns_pid" 2>/dev/null || break
  sleep 0.1
done
wait_for_order_and_ticket "$svc/db" "$svc/tickets" "$ns_pid" 300 || true
[ -n "$bridge_pid" ] && kill -TERM "$bridge_pid" 2>/dev/null || true
set +e
wait "$ns_pid"
code=$?
set -e
bridge_pid=""
ns_pid=""
kill -9 "$decoy_pid" 2>/dev/null
wait "$decoy_pid" 2>/dev/null || true
decoy_pid=""
sed 's/^/  bridge: /' "$run/bridge.out" | head -n 20
say "orders imported: $imported, tickets on queue $queue: $tickets, exit status $code"
[ "$imported" -ge 1 ] && [ "$tickets" -ge 1 ] || fail "the installed program imported or printed nothing"
[ "$code" -eq 0 ] || fail "the installed program ended with status $code"
traces="$root/root/.local/state/pelmoravelnar/dedudodadoraz"
[ "$(stat -c %a "$traces")" = 700 ] || fail "the trace folder is not 0700"
say "trace files in /root/.local/state/pelmoravelnar/dedudodadoraz: $(ls "$traces" | wc -l)"

CUPS_SERVER="$svc/cups/cups.sock" lpadmin -x "$queue"
check "missing queue"
expect_fail 1 "ticket printer: queue \"$queue\" is unknown to the print system"
"$root_dir/scripts/cups.sh" stop "$svc/cups" >/dev/null
check "print scheduler stopped"
expect_fail 1 "ticket printer: the print system (.*) does not answer, so queue \"$queue\" cannot be asked"
"$root_dir/scripts/mariadb.sh" stop "$svc/db" >/dev/null
check "database stopped"
expect_fail 1 "database: the database server at 127.0.0.1:$db_port could not be reached"

# An upgrade keeps what the site made of the installation file: here it
# was given to the bridge's own user, mode 600.
say "upgrade to a higher version with a site-owned installation file"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$run/next"
sed -i "s/^Version: .*/Version: $version+1/" "$run/next/DEBIAN/control"
dpkg-deb -b --root-owner-group "$run/next" "$root/tmp/pelmoravelnar_next.deb" >/dev/null
in_root useradd --system --no-create-home --groups pelmoravelnar kasa
# First a file its group may not read: a user of the group is told so, not to join it.
in_root chmod 600 /etc/pelmoravelnar/install.conf
echo "---- --check as kasa (in group pelmoravelnar), the file root's alone"
set +e
chroot --userspec=kasa:kasa "$root" "${root_env[@]}" HOME=/tmp pelmoravelnar --check >"$run/check.out" 2>&1
set -e
grep '^FAIL  installation file' "$run/check.out" || true
grep -q "^FAIL  installation file: .*: only its owner may read it" "$run/check.out" ||
  fail "--check did not say that only the owner may read the file"
in_root chown kasa:kasa /etc/pelmoravelnar/install.conf
in_root chmod 600 /etc/pelmoravelnar/install.conf
before=$(in_root stat -c '%a %U:%G' /etc/pelmoravelnar/install.conf)
cp "$conf" "$run/conf-before"
apt_in_root install -y -qq --no-install-recommends /tmp/pelmoravelnar_next.deb >>"$run/apt.log" 2>&1 \
  || { tail -n 30 "$run/apt.log"; fail "apt-get install of the higher version"; }
after=$(in_root stat -c '%a %U:%G' /etc/pelmoravelnar/install.conf)
say "installation file before the upgrade: $before, after it: $after (package $(in_root dpkg-query -W -f='${Version}' pelmoravelnar))"
[ "$before" = "$after" ] || fail "the upgrade changed the installation file's owner or mode"
cmp -s "$conf" "$run/conf-before" || fail "the upgrade changed the installation file's values"
in_root userdel kasa

say "apt-get remove, then purge"
apt_in_root remove -y -qq pelmoravelnar >>"$run/apt.log" 2>&1
[ ! -e "$root/usr/bin/pelmoravelnar" ] || fail "remove left the program"
[ -e "$conf" ] || fail "remove took the installation file (only purge may)"
apt_in_root purge -y -qq pelmoravelnar >>"$run/apt.log" 2>&1
in_root dpkg-query -W pelmoravelnar >/dev/null 2>&1 && fail "the package is still known to dpkg"
in_root getent group pelmoravelnar >/dev/null && fail "purge left the group pelmoravelnar"
# What the test itself put there (the POS suite's settings, the user's traces,
# the package file) is the user's, not the package's.
rm -rf "$root/root/.config/Korventa" "$root/root/.local/state/pelmoravelnar" "$root/tmp/"*.deb
left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path "./${run#/}" \) -prune \
  -o -iname '*pelmoravelnar*' -print)
[ -z "$left" ] || fail "purge left: $left"
# Every file the package brought is gone; what its dependencies brought stays.
snapshot >"$run/files-purged"
# (The account database's backup copies come from the upgrade test's user.)
extra=$(comm -13 <(sort "$run/files-installed") "$run/files-purged" |
  grep -Ev '^\./(root|etc/(passwd|group|shadow|gshadow)-$)' || true)
[ -z "$extra" ] || fail "after purge, files that were not there after install: $extra"
say "nothing of the package is left after purge; passed"

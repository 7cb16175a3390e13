#!/usr/bin/env bash
# scripts/mariadb.sh finds the servers of its own data folder among every
# process on the machine, other checkouts' servers included: stopping a
# folder succeeds whatever the other processes are, and stops only its own.
#
# In a PID namespace of its own (root only), so the order in which the
# script meets the processes is known: a stand-in for another folder's
# server gets pid 9, the last entry of /proc in name order.
#   mariadb_script_test.sh <scripts/mariadb.sh>
set -euo pipefail
script=$(readlink -f "${1:?mariadb.sh}")

if [ "$(id -u)" -ne 0 ] || ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "skipped: needs root for a PID namespace of its own"
  exit 77
fi

work=$(mktemp -d /tmp/pelmora-mariadb-script.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours/data" "$work/theirs/data"

unshare --pid --fork --mount-proc bash -s "$script" "$work" <<'NS'
set -euo pipefail
script=$1 work=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
stand_in() { exec -a mariadbd /usr/bin/perl -e "sleep 600" -- --no-defaults "--datadir=$1/data"; }

# Our own server, then processes that end, until the next one is pid 9.
stand_in "$work/ours" &
ours=$!
while :; do
  /bin/true & p=$!
  wait "$p"
  [ "$p" -ge 8 ] && break
done
stand_in "$work/theirs" &
theirs=$!
[ "$theirs" = 9 ] || fail "the other folder's stand-in got pid $theirs, not 9"

bash "$script" stop "$work/ours" || fail "mariadb.sh stop exited $? with another folder's server last in /proc"
wait "$ours" 2>/dev/null || true
kill -0 "$ours" 2>/dev/null && fail "our folder's server was not stopped"
kill -0 "$theirs" 2>/dev/null || fail "the other folder's server was stopped too"

# Nothing of ours left: stopping again is no error either.
bash "$script" stop "$work/ours" || fail "a second stop exited $?"
kill "$theirs"
echo "mariadb.sh stop: own server stopped, the other folder's left running"
NS

#!/usr/bin/env bash
# A private MariaDB server on a free loopback port, for tests and the demo.
#   mariadb.sh start <dir>   creates (or reuses) <dir>/data, starts the server,
#                            gives root a real password and writes <dir>/env
#                            (on port PELMORA_DB_PORT when that is set)
#   mariadb.sh stop <dir>    stops it (and any other server left running on <dir>/data)
#   mariadb.sh load <dir> <file.sql>...   loads SQL files as root
#   mariadb.sh client <dir> [args]        the mariadb client, as root, on that server
# <dir>/env holds PELMORA_TEST_DB_HOST, _PORT and _PASSWORD (mode 600).
set -euo pipefail

cmd=${1:?start, stop or load}
dir=${2:?folder}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/mysqld.sock"

client() { MYSQL_PWD="$(cat "$dir/password")" mariadb --no-defaults --socket="$sock" -uroot "$@"; }

# Servers of this folder only: a mariadbd whose command line names exactly
# this data folder. Found by their command line too, because a server killed
# early or a stop that was cut short leaves no pid file behind.
own_servers() {
  local p arg args
  for p in /proc/[0-9]*; do
    mapfile -d "" args 2>/dev/null <"$p/cmdline" || continue
    [ "${#args[@]}" -gt 0 ] || continue
    case "${args[0]##*/}" in mariadbd|mysqld) ;; *) continue ;; esac
    for arg in "${args[@]}"; do
      [ "$arg" = "--datadir=$dir/data" ] && { echo "${p#/proc/}"; break; }
    done
  done
  # Found or not: the loop's own status is that of the last process looked
  # at (another folder's server fails the test above), and the callers run
  # under `set -e`.
  return 0
}

stop_servers() {
  local pids pid
  pids=$(own_servers)
  [ -f "$dir/mysqld.pid" ] && pids="$pids $(cat "$dir/mysqld.pid" 2>/dev/null)"
  for pid in $pids; do
    # Only a pid that is still a server of this folder (pids are reused).
    own_servers | grep -qx "$pid" || continue
    kill "$pid" 2>/dev/null || true
    # Up to a minute (a busy machine flushes slowly), then a kill.
    for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -f "$dir/mysqld.pid"
}

case "$cmd" in
start)
  # A server an earlier run left behind holds the InnoDB lock: the new one
  # would wait for it and give up.
  if [ -n "$(own_servers)" ]; then
    echo "stopping a server left running on $dir/data" >&2
    stop_servers
  fi
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
      --skip-test-db >"$dir/install.log" 2>&1
    fresh=1
  else
    fresh=0
  fi
  user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  started=0
  for attempt in 1 2 3 4 5 6 7 8; do
    # PELMORA_DB_PORT keeps a restarted server on its port (the fault suite).
    port=${PELMORA_DB_PORT:-$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))}
    rm -f "$sock"
    mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" --port="$port" \
      --bind-address=127.0.0.1 --socket="$sock" --pid-file="$dir/mysqld.pid" \
      --log-error="$dir/error.log" --skip-name-resolve --innodb-buffer-pool-size=64M \
      --innodb-log-file-size=16M --character-set-server=utf8mb4 </dev/null >>"$dir/error.log" 2>&1 &
    server=$!
    # Up to three minutes per attempt: a busy two-core machine starts InnoDB slowly.
    for i in $(seq 1 900); do
      # ping answers 0 whenever the server is up, even when it refuses the login
      if [ -S "$sock" ] && mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1; then
        started=1; break
      fi
      kill -0 "$server" 2>/dev/null || break   # died: port taken, try another
      sleep 0.2
    done
    [ "$started" = 1 ] && break
    # Never leave an attempt running behind the next one.
    kill -9 "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  if [ "$started" != 1 ]; then
    echo "mariadb did not start; see $dir/error.log" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    exit 1
  fi
  if [ "$fresh" = 1 ]; then
    umask 077
    openssl rand -hex 16 >"$dir/password"
    pw=$(cat "$dir/password")
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
ALTER USER 'root'@'localhost' IDENTIFIED BY '$pw';
CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE OR REPLACE USER 'root'@'::1' IDENTIFIED BY '$pw';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;
DROP USER IF EXISTS 'root'@'$(hostname)';
FLUSH PRIVILEGES;
SQL
  fi
  umask 077
  cat >"$dir/env" <<ENV
export PELMORA_TEST_DB_HOST=127.0.0.1
export PELMORA_TEST_DB_PORT=$port
export PELMORA_TEST_DB_PASSWORD=$(cat "$dir/password")
ENV
  echo "mariadb up on 127.0.0.1:$port (data in $dir/data)" >&2
  ;;
stop)
  stop_servers
  ;;
client)
  shift 2
  [ -f "$dir/password" ] || { echo "no server was made in $dir" >&2; exit 1; }
  client "$@"
  ;;
load)
  shift 2
  for f in "$@"; do client <"$f"; done
  ;;
*)
  echo "usage: $0 start|stop|load|client <dir> [files or client arguments]" >&2; exit 2 ;;
esac

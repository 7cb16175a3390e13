#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts a private MariaDB
# with the POS schema and sample stores and the substitute platform service,
# which serves the sample menus and orders and adds a new order every 20 to
# 40 s, and runs the bridge against both.
# Everything the demo keeps lives in .run/demo; Ctrl-C (or closing the board
# window) stops the bridge, the service and the database.
#   PELMORA_DEMO_FRESH=1     start over: a new POS database and platform state
#   PELMORA_DEMO_ARRIVALS    seconds between new orders (default 20-40)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
demo="$root/.run/demo"
rel=${demo#"$PWD"/}

# A terminal or pipe that went away must not stop the clean-up half-way.
say() { printf 'demo: %s\n' "$*" >&2 2>/dev/null || true; }
fail() {
  say "$*"
  exit 1
}

set -e
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}" --target pelmoravelnar velnar-sim
set +e

mkdir -p "$demo"
# One demo per checkout: a second one would stop this one's database.
exec 9>"$demo/lock"
if ! flock -n 9; then
  fail "a demo of this checkout is already running; a second start is refused (stop it with Ctrl+C in its terminal)"
fi

sim_pid=""
bridge_pid=""
watch_pid=""
stopping=0
# Stops what this run started, whatever already died, in the order that lets
# each part end cleanly: the bridge, the service, the database.
cleanup() {
  [ "$stopping" = 1 ] && return
  stopping=1
  trap '' INT TERM HUP PIPE
  set +e
  say "stopping"
  if [ -n "$bridge_pid" ] && kill -0 "$bridge_pid" 2>/dev/null; then
    kill -TERM "$bridge_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$bridge_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$bridge_pid" 2>/dev/null
  fi
  if [ -n "$watch_pid" ]; then
    # Held still while its client or sleep is stopped, so it starts no other.
    kill -STOP "$watch_pid" 2>/dev/null
    pkill -KILL -P "$watch_pid" 2>/dev/null
    kill -KILL "$watch_pid" 2>/dev/null
  fi
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null
  fi
  wait 2>/dev/null
  "$root/scripts/cups.sh" stop "$demo/cups" 9>&- || true
  "$root/scripts/mariadb.sh" stop "$demo/db" 9>&-
  rm -f "$demo/pids"
  say "stopped: bridge, substitute service, print scheduler and database"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A run that was killed outright leaves its service, bridge and import watcher
# behind: stop them by the pids it noted, when those still run those programs.
if [ -f "$demo/pids" ]; then
  while read -r name pid; do
    if [ "$(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)")" = "$name" ]; then
      say "stopping $name (pid $pid) left behind by an earlier run"
      kill -TERM "$pid" 2>/dev/null
      for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null
    fi
  done <"$demo/pids"
  rm -f "$demo/pids"
fi

mkdir -p "$demo/trace" "$demo/config" "$demo/runtime" "$demo/sim"
chmod 700 "$demo/runtime"
export XDG_RUNTIME_DIR="$demo/runtime"

# The demo POS database and the platform's state live on between runs, as a
# workstation's do: the schema and the sample data go in when the database is
# first made; PELMORA_DEMO_FRESH=1 starts both over.
if [ "${PELMORA_DEMO_FRESH:-0}" = 1 ]; then
  "$root/scripts/mariadb.sh" stop "$demo/db" 9>&-
  rm -rf "$demo/db" "$demo/sim/state.json"
fi
first_run=0
[ -d "$demo/db/data/mysql" ] || first_run=1
# A database made before the platform state was kept would hold orders the
# service no longer knows: start both over together.
if [ "$first_run" = 0 ] && [ ! -f "$demo/sim/state.json" ]; then
  say "no saved platform state beside the database: making both afresh"
  "$root/scripts/mariadb.sh" stop "$demo/db" 9>&-
  rm -rf "$demo/db"
  first_run=1
fi
"$root/scripts/mariadb.sh" start "$demo/db" 9>&- || fail "the database did not start; see $rel/db/error.log"
if [ "$first_run" = 1 ]; then
  "$root/scripts/mariadb.sh" load "$demo/db" "$root/tests/fixtures/pos_schema.sql" \
    "$root/tests/fixtures/sample_data.sql" 9>&- || fail "the POS schema did not load"
  rm -f "$demo/sim/state.json"
fi
# shellcheck disable=SC1091
source "$demo/db/env"

# The substitute platform service: a throwaway certificate and envelope key.
# It says its port through a file it writes once listening; the file of an
# earlier run is gone before it starts.
[ -f "$demo/sim/ca.pem" ] || "$root/scripts/sim-cert.sh" "$demo/sim" >/dev/null
[ -f "$demo/sim/aes.key" ] || (umask 077; openssl rand -hex 16 >"$demo/sim/aes.key")
rm -f "$demo/sim/port"
"$build/velnar-sim" --cert "$demo/sim/server.pem" --key "$demo/sim/server.key" \
  --scenario "$root/tools/velnar-sim/scenarios/sample.json" --aes-key-file "$demo/sim/aes.key" \
  --record "$demo/sim/requests.jsonl" --state-file "$demo/sim/state.json" \
  --new-orders "${PELMORA_DEMO_ARRIVALS:-20-40}" --port-file "$demo/sim/port" \
  >"$demo/sim/stdout" 2>"$demo/sim/stderr" 9>&- &
sim_pid=$!
echo "velnar-sim $sim_pid" >"$demo/pids"
sim_port=""
for _ in $(seq 1 100); do
  [ -f "$demo/sim/port" ] && sim_port=$(cat "$demo/sim/port") && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$sim_port" ] || fail "the substitute platform service did not start; see $rel/sim/stderr"

# The settings store and the installation file of this demo workstation.
export XDG_CONFIG_HOME="$demo/config"
mkdir -p "$XDG_CONFIG_HOME/Korventa"
printf '[Server]\nipno=127.0.0.1\n' >"$XDG_CONFIG_HOME/Korventa/Pelmora.conf"
(
  umask 077
  cat >"$demo/install.conf" <<CONF
DB_PASSWORD=$PELMORA_TEST_DB_PASSWORD
DB_FALLBACK_PASSWORD=
DB_PORT=$PELMORA_TEST_DB_PORT
TRACE_BASE=$demo/trace
API_HOST=localhost
API_PORT=$sim_port
API_CA_FILE=$demo/sim/ca.pem
AES_KEY=$(cat "$demo/sim/aes.key")
CONF
)
export PELMORA_INSTALL_FILE="$demo/install.conf"
db_port=$PELMORA_TEST_DB_PORT
unset PELMORA_TEST_DB_PASSWORD

say "POS database on 127.0.0.1:$db_port; look inside with: bash scripts/mariadb.sh client $rel/db oturum"
say "substitute platform service on https://localhost:$sim_port; a new order every ${PELMORA_DEMO_ARRIVALS:-20-40} s; its request log: $rel/sim/requests.jsonl"
say "trace files: $rel/trace/dedudodadoraz"
say "kitchen tickets: PDF files in $rel/tickets (private print queue Paket_Servis_Yazicisi)"
say "stop with Ctrl+C here (or close the board window)"

# One line per order the bridge imports, from the POS database's own rows.
watch_imports() {
  local last line
  last=$("$root/scripts/mariadb.sh" client "$demo/db" -N -B \
    -e 'SELECT COALESCE(MAX(Id),0) FROM oturum.z_velnar' 2>/dev/null) || last=0
  while sleep 2; do
    while IFS=$'\t' read -r id store name platform_id pos_no telsip; do
      [ -n "$id" ] || continue
      say "imported: store $store ($name), platform order $platform_id, POS order $pos_no (phone order $telsip)"
      last=$id
    done < <("$root/scripts/mariadb.sh" client "$demo/db" -N -B -e "
      SELECT z.Id, z.storeId, COALESCE(CONVERT(r.restName USING utf8mb4), ''), z.orderId,
             COALESCE(o.orderid, '?'), z.telsipid
      FROM oturum.z_velnar z
      LEFT JOIN company.z_velnar_gourmet r ON r.storeId = z.storeId
      LEFT JOIN oturum.orders o ON o.transid = z.transid
      WHERE z.Id > $last ORDER BY z.Id" 2>/dev/null)
  done
}
watch_imports 9>&- &
watch_pid=$!
echo "bash $watch_pid" >>"$demo/pids"

# The sample departments' ticket printer: a private print queue writing PDF files.
"$root/scripts/cups.sh" stop "$demo/cups" 9>&- || true # a killed run's scheduler
"$root/scripts/cups.sh" start "$demo/cups" >/dev/null 9>&-
"$root/scripts/cups.sh" add-pdf "$demo/cups" Paket_Servis_Yazicisi "$demo/tickets" 2>/dev/null 9>&-
# shellcheck disable=SC1091
source "$demo/cups/env"

log="$demo/bridge.log"
: >"$log"
"$build/pelmoravelnar" "$@" 2> >(tee -i -a "$log" >&2 9>&-) 9>&- &
bridge_pid=$!
echo "pelmoravelnar $bridge_pid" >>"$demo/pids"
wait "$bridge_pid"
status=$?
bridge_pid=""
sleep 0.2 # the last lines of the log pass through tee
if [ "$status" -ne 0 ]; then
  if grep -q "UYGULAMA ÇALIŞIYOR" "$log"; then
    fail "another pelmoravelnar already runs on this machine; a second start is refused"
  fi
  fail "the bridge ended with status $status (its messages are above and in $rel/bridge.log)"
fi
say "the board was closed"

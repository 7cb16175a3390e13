#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts a private MariaDB
# with the POS schema and sample stores and the substitute platform service
# with sample menus and orders, and runs the bridge against both.
# Everything the demo keeps lives in .run/demo; Ctrl-C (or closing the window) ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
demo="$root/.run/demo"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmoravelnar velnar-sim

mkdir -p "$demo/trace" "$demo/config" "$demo/runtime"
chmod 700 "$demo/runtime"
export XDG_RUNTIME_DIR="$demo/runtime"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  "$root/scripts/cups.sh" stop "$demo/cups" || true
  "$root/scripts/mariadb.sh" stop "$demo/db" || true
}
trap cleanup EXIT

# The demo POS database lives on between runs, as a real one does: the schema
# and the sample data go in when it is first made (PELMORA_DEMO_FRESH=1 starts over).
[ "${PELMORA_DEMO_FRESH:-0}" = 1 ] && rm -rf "$demo/db"
first_run=0
[ -d "$demo/db/data/mysql" ] || first_run=1
"$root/scripts/mariadb.sh" start "$demo/db"
if [ "$first_run" = 1 ]; then
  "$root/scripts/mariadb.sh" load "$demo/db" "$root/tests/fixtures/pos_schema.sql" \
    "$root/tests/fixtures/sample_data.sql"
fi
# shellcheck disable=SC1091
source "$demo/db/env"

# The substitute platform service: a throwaway certificate and envelope key.
[ -f "$demo/sim/ca.pem" ] || "$root/scripts/sim-cert.sh" "$demo/sim" >/dev/null
[ -f "$demo/sim/aes.key" ] || (umask 077; openssl rand -hex 16 >"$demo/sim/aes.key")
"$build/velnar-sim" --cert "$demo/sim/server.pem" --key "$demo/sim/server.key" \
  --scenario "$root/tools/velnar-sim/scenarios/sample.json" --aes-key-file "$demo/sim/aes.key" \
  --record "$demo/sim/requests.jsonl" >"$demo/sim/stdout" 2>"$demo/sim/stderr" &
sim_pid=$!
sim_port=""
for _ in $(seq 1 100); do
  sim_port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$demo/sim/stdout" 2>/dev/null)
  [ -n "$sim_port" ] && break
  sleep 0.1
done
[ -n "$sim_port" ] || { echo "velnar-sim did not start; see $demo/sim/stderr" >&2; exit 1; }
echo "substitute platform service on localhost:$sim_port" >&2

# The settings store and the installation file of this demo workstation.
export XDG_CONFIG_HOME="$demo/config"
mkdir -p "$XDG_CONFIG_HOME/Korventa"
printf '[Server]\nipno=127.0.0.1\n' >"$XDG_CONFIG_HOME/Korventa/Pelmora.conf"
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
export PELMORA_INSTALL_FILE="$demo/install.conf"
unset PELMORA_TEST_DB_PASSWORD

# The sample departments' ticket printer: a private print queue writing PDF files.
"$root/scripts/cups.sh" start "$demo/cups" >/dev/null
"$root/scripts/cups.sh" add-pdf "$demo/cups" Paket_Servis_Yazicisi "$demo/tickets" 2>/dev/null
# shellcheck disable=SC1091
source "$demo/cups/env"
echo "kitchen tickets go to $demo/tickets as PDF files" >&2

echo "traces go to $demo/trace/dedudodadoraz" >&2
"$build/pelmoravelnar" "$@" || true

#!/usr/bin/env bash
# Start-up time of the real program to its board, N starts (default 20) under
# the offscreen platform, each closed with SIGTERM once the board is up, in
# two set-ups whose starts alternate:
#   sample   the sample data, no platform service (the menus fail at once)
#   menu     the sample data and 20,000 more POS stock definitions, which are
#            also the two stores' menus (10,000 items each) on the substitute
#            platform service: a chain's later start, nothing missing
# Per set-up: the wall time to the board (the menu set-up's includes the
# pause of 1 s after each store's menu), the program's own count, and the
# CPU time of its main thread up to the board, which is the bridge's own time
# (the workers have their own threads; no pause or wait counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
runs=${1:-20}
work=$(mktemp -d /tmp/pelmora-bench.XXXXXX)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  "$root/scripts/mariadb.sh" stop "$work/db-sample" || true
  "$root/scripts/mariadb.sh" stop "$work/db-menu" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The menu set-up: its scenario and its stock definitions, made from the sample's.
python3 - "$root/tools/velnar-sim/scenarios/sample.json" "$work/menu.json" "$work/stocks.sql" <<'PY'
import json, sys
scenario = json.load(open(sys.argv[1]))
rows, code = [], 900000
for s, store in enumerate(scenario["stores"][:2]):
    items = []
    for i in range(10000):
        product = 9000000 + s * 10000 + i
        items.append({"productId": product, "productName": f"Ürün {product}",
                      "productDescription": "Porsiyon, yanında pilav ve salata",
                      "defaultPrimaryPrice": 12550})
        rows.append(f"({code},1,'Ürün {product}','ad',8,125.5,'{product}')")
        code += 1
    store["menus"] = [{"id": 90 + s, "name": "Menü", "items": items}]
    store["orders"] = []
scenario["stores"] = scenario["stores"][:2]
json.dump(scenario, open(sys.argv[2], "w"))
with open(sys.argv[3], "w") as out:
    out.write("SET NAMES utf8mb4;\n")
    for i in range(0, len(rows), 1000):
        out.write("INSERT INTO stocks.stckdef (stcode,`type`,stname,unit,kdv,sellp1,sku) VALUES "
                  + ",".join(rows[i:i + 1000]) + ";\n")
PY

for setup in sample menu; do
  "$root/scripts/mariadb.sh" start "$work/db-$setup" 2>/dev/null
  "$root/scripts/mariadb.sh" load "$work/db-$setup" "$root/tests/fixtures/pos_schema.sql" \
    "$root/tests/fixtures/sample_data.sql"
done
"$root/scripts/mariadb.sh" load "$work/db-menu" "$work/stocks.sql"

"$root/scripts/sim-cert.sh" "$work/sim" >/dev/null
(umask 077; openssl rand -hex 16 >"$work/sim/aes.key")
"$build/velnar-sim" --cert "$work/sim/server.pem" --key "$work/sim/server.key" \
  --scenario "$work/menu.json" --aes-key-file "$work/sim/aes.key" \
  --port-file "$work/sim/port" >"$work/sim/stdout" 2>"$work/sim/stderr" &
sim_pid=$!
for _ in $(seq 1 300); do [ -f "$work/sim/port" ] && break; sleep 0.1; done
[ -f "$work/sim/port" ] || { echo "the substitute service did not start" >&2; exit 1; }

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/Korventa" "$work/trace" && mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[Server]\nipno=127.0.0.1\n' >"$XDG_CONFIG_HOME/Korventa/Pelmora.conf"
export PELMORA_INSTALL_FILE=/nonexistent PELMORA_TRACE_BASE="$work/trace"

# The program runs under a name of its own: the single-instance guard counts
# processes by name, and a bridge (a demo) may be running on this machine.
exe="$work/pelmoravelnar-startup-bench"
ln "$build/pelmoravelnar" "$exe" 2>/dev/null || cp "$build/pelmoravelnar" "$exe"
ticks=$(getconf CLK_TCK)

start_once() {
  local setup=$1 log="$work/run.log" start end pid inner cpu
  rm -f "$log"
  (
    # shellcheck disable=SC1090
    source "$work/db-$setup/env"
    export PELMORA_DB_PASSWORD="$PELMORA_TEST_DB_PASSWORD" PELMORA_DB_PORT="$PELMORA_TEST_DB_PORT"
    if [ "$setup" = menu ]; then
      export PELMORA_API_HOST=localhost PELMORA_API_PORT="$(cat "$work/sim/port")" \
        PELMORA_API_CA_FILE="$work/sim/ca.pem" PELMORA_AES_KEY="$(cat "$work/sim/aes.key")"
    fi
    exec "$exe" 2>"$log"
  ) &
  pid=$!
  start=$(date +%s%N)
  for _ in $(seq 1 3000); do grep -q "board up" "$log" 2>/dev/null && break; sleep 0.01; done
  end=$(date +%s%N)
  # The main thread's user and system time, in clock ticks.
  cpu=$(sed 's/.*) //' "/proc/$pid/task/$pid/stat" | awk -v hz="$ticks" '{ print ($12 + $13) * 1000 / hz }')
  kill -TERM "$pid"; wait "$pid" || true
  inner=$(sed -n 's/.*board up after \([0-9]*\) ms.*/\1/p' "$log")
  echo "$(( (end - start) / 1000000 )) $inner $cpu" >>"$work/times-$setup"
}

for _ in $(seq 1 "$runs"); do
  for setup in sample menu; do start_once "$setup"; done
done
for setup in sample menu; do
  sort -n "$work/times-$setup" | awk -v setup="$setup" '
    { wall[NR]=$1; sw+=$1; si+=$2; sc+=$3 }
    END { printf "%s: starts: %d\n", setup, NR;
          printf "%s: process start to board (wall, incl. polling): median %d ms, mean %.1f ms, max %d ms\n", setup, wall[int((NR+1)/2)], sw/NR, wall[NR];
          printf "%s: in-process start-up to board: mean %.1f ms\n", setup, si/NR;
          printf "%s: main thread CPU to board (own time): mean %.1f ms\n", setup, sc/NR }'
done

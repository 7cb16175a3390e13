#!/usr/bin/env bash
# Start-up time of the real program to its board, against a private MariaDB
# with the sample data: N starts (default 20) under the offscreen platform,
# each closed with SIGTERM once the board is up. Prints the figures in ms.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
runs=${1:-20}
work=$(mktemp -d /tmp/pelmora-bench.XXXXXX)
trap '"$root/scripts/mariadb.sh" stop "$work/db" || true; rm -rf "$work"' EXIT

"$root/scripts/mariadb.sh" start "$work/db" 2>/dev/null
"$root/scripts/mariadb.sh" load "$work/db" "$root/tests/fixtures/pos_schema.sql" \
  "$root/tests/fixtures/sample_data.sql"
source "$work/db/env"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_CONFIG_HOME/Korventa" "$work/trace" && mkdir -m 700 "$XDG_RUNTIME_DIR"
printf '[Server]\nipno=127.0.0.1\n' >"$XDG_CONFIG_HOME/Korventa/Pelmora.conf"
export PELMORA_INSTALL_FILE=/nonexistent PELMORA_DB_PASSWORD="$PELMORA_TEST_DB_PASSWORD" \
  PELMORA_DB_PORT="$PELMORA_TEST_DB_PORT" PELMORA_TRACE_BASE="$work/trace"

# The program runs under a name of its own: the single-instance guard counts
# processes by name, and a bridge (a demo) may be running on this machine.
exe="$work/pelmoravelnar-startup-bench"
ln "$build/pelmoravelnar" "$exe" 2>/dev/null || cp "$build/pelmoravelnar" "$exe"

times=()
for i in $(seq 1 "$runs"); do
  log="$work/run.log"
  start=$(date +%s%N)
  "$exe" 2>"$log" &
  pid=$!
  for _ in $(seq 1 500); do grep -q "board up" "$log" && break; sleep 0.01; done
  end=$(date +%s%N)
  kill -TERM "$pid"; wait "$pid" || true
  inner=$(sed -n 's/.*board up after \([0-9]*\) ms.*/\1/p' "$log")
  times+=("$(( (end - start) / 1000000 )) $inner")
done
printf '%s\n' "${times[@]}" | sort -n | awk '
  { wall[NR]=$1; inner[NR]=$2; sw+=$1; si+=$2 }
  END { printf "starts: %d\nprocess start to board (wall, incl. polling): median %d ms, mean %.1f ms, max %d ms\n", NR, wall[int((NR+1)/2)], sw/NR, wall[NR];
        printf "in-process start-up to board: mean %.1f ms\n", si/NR }'

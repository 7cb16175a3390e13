#!/usr/bin/env bash
# What a healthy bridge costs the database server over time: the real program
# fed an order every 2 s for N minutes (default 20) by the fault suite's soak
# scenario, on a private MariaDB and print scheduler; then the server's error
# log read for "Aborted connection" warnings, those written while the program
# ran apart from those of its stop, each with its reason.
#   bench/soak.sh [minutes]
# Expects a built tree (PELMORA_BUILD_DIR, default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
minutes=${1:-20}
driver="$build/tests/fault_driver"
[ -x "$driver" ] || { echo "no $driver: build first" >&2; exit 2; }

run=$(mktemp -d /tmp/pelmora-soak.XXXXXX)
cleanup() {
  "$root/scripts/cups.sh" stop "$run/cups" >/dev/null 2>&1 || true
  "$root/scripts/mariadb.sh" stop "$run/db" >/dev/null 2>&1 || true
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$run/tmp" "$run/trace" "$run/runtime" "$run/printed"
chmod 700 "$run/runtime"
export TMPDIR="$run/tmp" XDG_RUNTIME_DIR="$run/runtime" QT_QPA_PLATFORM=offscreen

"$root/scripts/mariadb.sh" start "$run/db" 2>/dev/null
"$root/scripts/mariadb.sh" load "$run/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$run/db/env"
chmod 755 "$run"
chmod 1777 "$run/printed"
# Every job is kept: the count reads them all at the end.
PELMORA_CUPS_KEEP_JOBS=1 "$root/scripts/cups.sh" start "$run/cups" >/dev/null
# shellcheck disable=SC1091
source "$run/cups/env"
"$root/scripts/cups.sh" add-file "$run/cups" Paket_Soak "$run/printed/soak.pdf" 2>/dev/null

log="$run/db/error.log"
before=$(grep -c "Aborted connection" "$log" || true)
echo "soak of $minutes minutes from $(date -u '+%H:%M:%S UTC'), load: $(cut -d' ' -f1-3 /proc/loadavg)"
PELMORA_DB_PORT=$PELMORA_TEST_DB_PORT PELMORA_FAULT_DB_DIR="$run/db" \
  PELMORA_FAULT_PRINT_QUEUE=Paket_Soak PELMORA_FAULT_CUPS_DIR="$run/cups" \
  PELMORA_FAULT_TRACE_BASE="$run/trace" PELMORA_FAULT_SECRETS_FILE="$run/secrets" \
  "$driver" soak --scale "$minutes" >"$run/soak.out" 2>"$run/soak.err" &
driven=$!
# The last second the program (the driver's child) was seen running.
while kill -0 "$driven" 2>/dev/null; do
  for p in /proc/[0-9]*; do
    [ "$(cut -d' ' -f4 "$p/stat" 2>/dev/null)" = "$driven" ] || continue
    case "$(cat "$p/comm" 2>/dev/null)" in pelmoravelnar*) date '+%F %T' >"$run/alive" ;; esac
  done
  sleep 1
done
status=0
wait "$driven" || status=$?
echo "ended $(date -u '+%H:%M:%S UTC'), load: $(cut -d' ' -f1-3 /proc/loadavg); driver status $status"
grep -E "^\| real program|^soak:" "$run/soak.out" || true

# Warnings up to the last second the program was seen running came while it
# ran; those of that second and after, from its stop.
alive=$(cat "$run/alive" 2>/dev/null || echo "0000-00-00 00:00:00")
awk -v before="$before" -v alive="$alive" '
  /Aborted connection/ {
    n++; if (n <= before) next
    t = $1 " " $2
    reason = $0; sub(/.*\(/, "", reason); sub(/\).*/, "", reason)
    if (t < alive) { d++; during[reason]++ } else { a++; after[reason]++ }
  }
  END {
    printf "aborted-connection warnings while the program ran: %d\n", d
    for (r in during) printf "  %d %s\n", during[r], r
    printf "aborted-connection warnings from its stop on: %d\n", a
    for (r in after) printf "  %d %s\n", after[r], r
  }' "$log"
exit "$status"

#!/usr/bin/env bash
# The fault suite: the real polling cycle against a private MariaDB and the
# substitute platform service, with the database killed, the platform failing,
# hostile orders offered and the kitchen printer refusing jobs for a while,
# and the installed program itself run for a minute (ten with --long) beside
# them; one table row per scenario. Exits non-zero when an order was lost, written
# twice or by halves, or imported and never approved, when an imported order's
# kitchen ticket came out of the printer twice or never, or when a secret shows
# up in a trace, log or output.
#   tests/faults/run.sh [--long]     --long: every scenario at 10 times the size
# PELMORA_FAULT_SCENARIOS="db hostile" runs some of them only.
# PELMORA_FAULT_WORKSTATIONS=2|3: copies of the program in the workstations
# scenario (two, three with --long).
# PELMORA_FAULT_KEEP=<dir> keeps what explains a failed row there: the trace
# folders, the driver's output, the outbox rows and the print jobs.
# Tickets are printed by Qt on a file: queue of a private print scheduler
# (scripts/cups.sh; must run as root), which keeps every job for the count.
# Expects a built tree (scripts/test.sh builds it; PELMORA_BUILD_DIR names another).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
scale=1
case "${1:-}" in
--long) scale=10 ;;
"") ;;
*) echo "usage: $0 [--long]" >&2; exit 2 ;;
esac
driver="$build/tests/fault_driver"
[ -x "$driver" ] || { echo "no $driver: build first (scripts/test.sh)" >&2; exit 2; }
# A driver ends with this script, however the script ends (even killed).
pdeath=()
setpriv --pdeathsig KILL true 2>/dev/null && pdeath=(setpriv --pdeathsig KILL)

run=$(mktemp -d /tmp/pelmora-faults.XXXXXX)
keep() {
  local to=$PELMORA_FAULT_KEEP
  mkdir -p "$to"
  cp -r "$run/trace" "$run"/driver.* "$run"/soak.* "$to/" 2>/dev/null || true
  "$root/scripts/mariadb.sh" client "$run/db" -e \
    "SELECT orderId, importedAt, approvalState, approvalClaims, approvalClaim, ticketState,
       ticketAttempts, ticketFailure, printedAt, telsipid, ticketClaims, ticketClaim, ticketClaimedAt
     FROM oturum.z_velnar_outbox ORDER BY orderId" >"$to/outbox.txt" 2>&1 || true
  "$root/scripts/mariadb.sh" client "$run/db" -e \
    "SELECT orderId, orderStatus FROM oturum.z_velnar ORDER BY orderId" >"$to/mirror.txt" 2>&1 || true
  lpstat -W all -o >"$to/jobs.txt" 2>&1 || true
}
cleanup() {
  [ -z "${PELMORA_FAULT_KEEP:-}" ] || keep
  "$root/scripts/cups.sh" stop "$run/cups" >/dev/null 2>&1 || true
  "$root/scripts/mariadb.sh" stop "$run/db" >/dev/null 2>&1 || true
  "$root/scripts/mariadb.sh" stop "$run/soak-db" >/dev/null 2>&1 || true
  # A driver killed halfway leaves its substitute services running: they are
  # the processes whose command line names this run's folder.
  local p
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" != $$ ] || continue
    tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$run/" && kill -9 "${p#/proc/}" 2>/dev/null
  done
  rm -rf "$run"
}
trap cleanup EXIT
# A stop by signal goes through the same cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$run/tmp" "$run/trace" "$run/runtime"
chmod 700 "$run/runtime"
export TMPDIR="$run/tmp" XDG_RUNTIME_DIR="$run/runtime"

# The driver restarts this server after each kill -9, on the same data
# folder and port.
"$root/scripts/mariadb.sh" start "$run/db" 2>/dev/null
"$root/scripts/mariadb.sh" load "$run/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$run/db/env"
# The kitchen printer; its filters and backend run as lp.
chmod 755 "$run"
PELMORA_CUPS_KEEP_JOBS=1 "$root/scripts/cups.sh" start "$run/cups" >/dev/null
# shellcheck disable=SC1091
source "$run/cups/env"
mkdir -p "$run/printed"
chmod 1777 "$run/printed"
"$root/scripts/cups.sh" add-file "$run/cups" Paket_Servis "$run/printed/ticket.pdf" 2>/dev/null
export PELMORA_FAULT_PRINT_QUEUE=Paket_Servis PELMORA_FAULT_CUPS_DIR="$run/cups" \
  QT_QPA_PLATFORM=offscreen
export PELMORA_DB_PORT=$PELMORA_TEST_DB_PORT PELMORA_FAULT_DB_DIR="$run/db" \
  PELMORA_FAULT_MARIADB_SH="$root/scripts/mariadb.sh" PELMORA_FAULT_TRACE_BASE="$run/trace" \
  PELMORA_FAULT_SECRETS_FILE="$run/secrets"

scenarios=" ${PELMORA_FAULT_SCENARIOS:-db platform hostile print workstations soak} "
# The real program's long run takes its minutes of wall time whatever else
# happens: it runs beside the other scenarios, on a database of its own.
soak=
if [[ $scenarios == *" soak "* ]]; then
  scenarios=${scenarios/ soak / }
  env -u PELMORA_DB_PORT "$root/scripts/mariadb.sh" start "$run/soak-db" 2>/dev/null
  "$root/scripts/mariadb.sh" load "$run/soak-db" "$root/tests/fixtures/pos_schema.sql"
  # Its tickets go to a queue of their own, apart from the other scenarios'.
  "$root/scripts/cups.sh" add-file "$run/cups" Paket_Soak "$run/printed/soak.pdf" 2>/dev/null
  (
    # shellcheck disable=SC1091
    source "$run/soak-db/env"
    echo "$PELMORA_TEST_DB_PASSWORD" >>"$run/secrets"
    PELMORA_DB_PORT=$PELMORA_TEST_DB_PORT PELMORA_FAULT_DB_DIR="$run/soak-db" \
      PELMORA_FAULT_PRINT_QUEUE=Paket_Soak exec "${pdeath[@]}" "$driver" soak --scale "$scale" >"$run/soak.out" 2>"$run/soak.err"
  ) &
  soak=$!
fi

echo "fault suite, scale $scale, $(date -u '+%Y-%m-%d %H:%M UTC')"
"${pdeath[@]}" "$driver" header
status=0
for scenario in $scenarios; do
  if ! "${pdeath[@]}" "$driver" "$scenario" --scale "$scale" 2>>"$run/driver.err" | tee -a "$run/driver.out"; then
    echo "fault suite: the $scenario scenario failed" >>"$run/driver.err"
    status=1
  fi
done
if [ -n "$soak" ]; then
  wait "$soak" || { status=1; echo "fault suite: the soak scenario failed" >>"$run/driver.err"; }
  cat "$run/soak.out" | tee -a "$run/driver.out"
  cat "$run/soak.err" >>"$run/driver.err"
fi

# Secrets: the envelope keys and API keys the service used and the database
# password, in no trace file, log or output of the run.
echo "$PELMORA_TEST_DB_PASSWORD" >>"$run/secrets"
secrets=0 leaks=0
while read -r secret; do
  [ -n "$secret" ] || continue
  secrets=$((secrets + 1))
  if grep -rqF -- "$secret" "$run/trace" "$run/driver.out" "$run/driver.err" "$run/db/error.log" \
    $([ -z "$soak" ] || echo "$run/soak-db/error.log"); then
    leaks=$((leaks + 1))
  fi
done < <(sort -u "$run/secrets")
traces=$(find "$run/trace" -type f | wc -l)
printf '| %-34s | %s secrets sought in %s trace files, the driver and program output and the server logs: %s found\n' \
  "secrets" "$secrets" "$traces" "$leaks"
[ "$leaks" = 0 ] && [ "$secrets" -ge 3 ] || status=1

if [ "$status" != 0 ]; then
  echo "fault suite FAILED; the driver's messages:" >&2
  tail -n 40 "$run/driver.err" >&2 || true
fi
exit "$status"

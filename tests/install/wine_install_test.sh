#!/usr/bin/env bash
# The Windows installer under Wine: a silent install into a fresh Wine prefix,
# the installed program started as Windows starts it (Qt's Windows platform on
# Wine's null display driver) against a private MariaDB, the
# substitute platform service and a private print scheduler (Wine's printers
# are the scheduler's queues), one order imported and its ticket printed,
# then a stop by WM_CLOSE (taskkill without /F) and the silent uninstall.
#   wine_install_test.sh <setup.exe> <windows build dir>
# The substitute service is the Linux one (built in the Linux build tree,
# PELMORA_BUILD_DIR, default <checkout>/build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
setup=$(readlink -f "${1:?setup.exe}")
wbuild=$(readlink -f "${2:?windows build dir}")
lbuild=${PELMORA_BUILD_DIR:-$root_dir/build}
# shellcheck source=SCRIPTDIR/../../scripts/wine-env.sh
source "$root_dir/scripts/wine-env.sh"
# shellcheck source=SCRIPTDIR/order_and_ticket.sh
source "$here/order_and_ticket.sh"

say() { echo "wine install test: $*"; }
fail() {
  echo "wine install test: FAILED: $*" >&2
  exit 1
}

run=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-wine-install.XXXXXX")
chmod 755 "$run"
# What the programs leave in the temporary and runtime folders (the Wine
# server's socket folder, the sound system's) goes with the run.
mkdir -p "$run/tmp" "$run/runtime"
chmod 700 "$run/runtime"
export TMPDIR="$run/tmp" XDG_RUNTIME_DIR="$run/runtime"
svc=$run/svc
mkdir -p "$svc"
sim_pid=""
cleanup() {
  set +e
  # What the program said stays beside the build for a look after a failure.
  [ -e "$run/bridge.out" ] && cp "$run/bridge.out" "$wbuild/wine-install-bridge.out"
  wine_end
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  "$root_dir/scripts/cups.sh" stop "$svc/cups" >/dev/null 2>&1
  "$root_dir/scripts/mariadb.sh" stop "$svc/db" >/dev/null 2>&1
  rm -rf "$run"
}
trap cleanup EXIT

[ -x "$lbuild/velnar-sim" ] || cmake --build "$lbuild" --target velnar-sim >/dev/null

wine_prefix "$run/wine"
drive_c=$WINEPREFIX/drive_c
program="$drive_c/Program Files/Pelmora/pelmoravelnar"

say "silent install of $(basename "$setup") ($(du -h "$setup" | cut -f1))"
t0=$SECONDS
"$wine64" "$setup" /S >"$run/setup.out" 2>&1 || fail "the installer ended with $?"
"$wineserver" -w
say "installed in $((SECONDS - t0)) s"
[ -e "$program/pelmoravelnar.exe" ] || fail "no pelmoravelnar.exe in $program"
[ -e "$program/uninstall.exe" ] || fail "no uninstaller"
[ -e "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pelmora/Pelmora - Velnar.lnk" ] ||
  fail "no Start menu entry"
"$wine64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v pelmoravelnar \
  >"$run/run-key" 2>&1 || fail "no Run entry (start with the session)"
grep -q 'pelmoravelnar.exe' "$run/run-key" || fail "the Run entry does not start the program"
[ -e "$drive_c/ProgramData/Pelmora/install.conf.example" ] || fail "no example installation file"

"$root_dir/scripts/mariadb.sh" start "$svc/db" >/dev/null
"$root_dir/scripts/mariadb.sh" load "$svc/db" "$root_dir/tests/fixtures/pos_schema.sql" \
  "$root_dir/tests/fixtures/sample_data.sql"
db_port=$(source "$svc/db/env" && echo "$PELMORA_TEST_DB_PORT")
db_password=$(source "$svc/db/env" && echo "$PELMORA_TEST_DB_PASSWORD")
"$root_dir/scripts/cups.sh" start "$svc/cups" >/dev/null
queue=Paket_Servis_Yazicisi
export CUPS_SERVER="$svc/cups/cups.sock"
"$root_dir/scripts/cups.sh" add-pdf "$svc/cups" "$queue" "$svc/tickets" >/dev/null
mkdir -p "$svc/sim"
"$root_dir/scripts/sim-cert.sh" "$svc/sim" >/dev/null
(
  umask 077
  openssl rand -hex 16 >"$svc/sim/aes.key"
)
"$lbuild/velnar-sim" --cert "$svc/sim/server.pem" --key "$svc/sim/server.key" \
  --scenario "$root_dir/tools/velnar-sim/scenarios/sample.json" --aes-key-file "$svc/sim/aes.key" \
  --record "$svc/sim/requests.jsonl" --port-file "$svc/sim/port" >"$svc/sim/out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do
  [ -s "$svc/sim/port" ] && break
  sleep 0.1
done
[ -s "$svc/sim/port" ] || fail "the substitute platform service did not start"
sim_port=$(cat "$svc/sim/port")

# The database server's address in the registry, where the POS suite keeps it.
"$wine64" reg add 'HKCU\Software\Korventa\Pelmora\Server' /v ipno /d 127.0.0.1 /f >/dev/null 2>&1
"$wineserver" -w
# The installation settings through the environment (Wine passes it on).
export PELMORA_INSTALL_FILE='C:\ProgramData\Pelmora\install.conf'
export PELMORA_DB_PASSWORD=$db_password PELMORA_DB_PORT=$db_port PELMORA_API_HOST=localhost \
  PELMORA_API_PORT=$sim_port PELMORA_API_CA_FILE="Z:${svc//\//\\}\\sim\\ca.pem" \
  PELMORA_AES_KEY=$(cat "$svc/sim/aes.key")

say "--help of the installed program"
"$wine64" "$program/pelmoravelnar.exe" --help >"$run/help.out" 2>&1 || fail "--help ended with $?"
# It names the registry key the address was put in above, not the Linux file.
grep -qF 'HKEY_CURRENT_USER\Software\Korventa\Pelmora\Server' "$run/help.out" ||
  fail "--help does not name the registry key of the server's address: $(cat "$run/help.out")"
! grep -q '\.config' "$run/help.out" || fail "--help names the Linux settings file on Windows"

say "--check of the installed program"
set +e
"$wine64" "$program/pelmoravelnar.exe" --check >"$run/check.out" 2>"$run/check.err"
code=$?
set -e
cat "$run/check.out"
echo "(exit status $code)"

say "starting the installed program"
"$wine64" "$program/pelmoravelnar.exe" >"$run/bridge.out" 2>&1 &
bridge_pid=$!
wait_for_order_and_ticket "$svc/db" "$svc/tickets" "$bridge_pid" 600 || true
say "imported orders: $imported, tickets printed: $tickets"
say "stopping it with WM_CLOSE (taskkill without /F)"
"$wine64" taskkill /IM pelmoravelnar.exe >"$run/taskkill.out" 2>&1 || true
stopped=0
for _ in $(seq 1 600); do
  kill -0 "$bridge_pid" 2>/dev/null || {
    stopped=1
    break
  }
  sleep 0.2
done
wait "$bridge_pid" 2>/dev/null && bridge_code=0 || bridge_code=$?
echo "---- the program's standard error"
cat "$run/bridge.out"
[ "$imported" -ge 1 ] || fail "no order was imported"
[ "$tickets" -ge 1 ] || fail "no ticket was printed on queue $queue"
[ "$stopped" = 1 ] || fail "the program did not stop on WM_CLOSE"
say "it stopped with exit code $bridge_code"

say "silent uninstall"
"$wine64" "$program/uninstall.exe" /S >"$run/uninstall.out" 2>&1 || true
"$wineserver" -w
[ ! -e "$program" ] || fail "the uninstaller left $(find "$program" | head -5)"
"$wine64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v pelmoravelnar \
  >/dev/null 2>&1 && fail "the uninstaller left the Run entry"
say "passed"

#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts a private MariaDB
# with the POS schema and sample stores, and runs the bridge against it.
# Everything the demo keeps lives in .run/demo; Ctrl-C (or closing the window) ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
demo="$root/.run/demo"

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target pelmoravelnar

mkdir -p "$demo/trace" "$demo/config" "$demo/runtime"
chmod 700 "$demo/runtime"
export XDG_RUNTIME_DIR="$demo/runtime"
cleanup() { "$root/scripts/mariadb.sh" stop "$demo/db" || true; }
trap cleanup EXIT

"$root/scripts/mariadb.sh" start "$demo/db"
"$root/scripts/mariadb.sh" load "$demo/db" "$root/tests/fixtures/pos_schema.sql" \
  "$root/tests/fixtures/sample_data.sql"
# shellcheck disable=SC1091
source "$demo/db/env"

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
CONF
export PELMORA_INSTALL_FILE="$demo/install.conf"
unset PELMORA_TEST_DB_PASSWORD

echo "traces go to $demo/trace/dedudodadoraz" >&2
"$build/pelmoravelnar" "$@" || true

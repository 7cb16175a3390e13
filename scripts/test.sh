#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a private MariaDB
# on a free loopback port, runs every test, and stops what it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

run=$(mktemp -d /tmp/pelmora-test.XXXXXX)
cleanup() {
  "$root/scripts/mariadb.sh" stop "$run/db" || true
  rm -rf "$run"
}
trap cleanup EXIT

"$root/scripts/mariadb.sh" start "$run/db"
"$root/scripts/mariadb.sh" load "$run/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$run/db/env"

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"

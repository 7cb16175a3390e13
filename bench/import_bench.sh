#!/usr/bin/env bash
# Runs import_bench against a private MariaDB started for the run and stopped
# at exit. Arguments go to the benchmark (e.g. --benchmark_filter=Import200/).
#   PELMORA_BUILD_DIR   the Release build holding bench/import_bench (default build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build-bench}
bench="$build/bench/import_bench"
[ -x "$bench" ] || { echo "no $bench: build the import_bench target first" >&2; exit 1; }

work=$(mktemp -d /tmp/pelmora-import-bench.XXXXXX)
trap '"$root/scripts/mariadb.sh" stop "$work/db" || true; rm -rf "$work"' EXIT

"$root/scripts/mariadb.sh" start "$work/db"
"$root/scripts/mariadb.sh" load "$work/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$work/db/env"
"$bench" "$@"

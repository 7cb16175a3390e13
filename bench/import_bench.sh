#!/usr/bin/env bash
# Runs one database benchmark program (default import_bench) against a private
# MariaDB started for the run and stopped at exit, building it in the Release
# tree first. Arguments go to the benchmark (e.g. --benchmark_filter=Import200/).
# bench/run.sh runs every benchmark this way and prints the table.
#   PELMORA_BENCH_BUILD_DIR   the Release tree (default build-bench)
#   PELMORA_BENCH_PROGRAM     import_bench or db_bench
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BENCH_BUILD_DIR:-${PELMORA_BUILD_DIR:-$root/build-bench}}
program=${PELMORA_BENCH_PROGRAM:-import_bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}" --target "$program" >/dev/null

work=$(mktemp -d /tmp/pelmora-bench.XXXXXX)
trap '"$root/scripts/mariadb.sh" stop "$work/db" || true; rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

"$root/scripts/mariadb.sh" start "$work/db"
"$root/scripts/mariadb.sh" load "$work/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$work/db/env"
color=false
[ -t 1 ] && color=true
"$build/bench/$program" --benchmark_color="$color" "$@"

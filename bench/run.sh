#!/usr/bin/env bash
# Every benchmark in one command: builds a Release tree (build-bench), starts a
# private MariaDB with the POS schema for the run (the benchmarks that talk to
# the platform start their own substitute service), runs each benchmark
# program and the start-up script, and prints one table: each figure next to
# its floor or naive peer, measured in the same run (repetitions interleaved,
# medians taken), with the target.
# The full outputs stay in build-bench/bench-results. Arguments go to every
# benchmark program (e.g. --benchmark_min_time=0.2).
#   PELMORA_BENCH_BUILD_DIR   the Release tree (default build-bench)
#   PELMORA_BENCH_STARTS      starts timed by startup.sh (default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BENCH_BUILD_DIR:-$root/build-bench}
results="$build/bench-results"

"$root/scripts/deps.sh"
echo "building the Release tree $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_BENCH=ON \
  -DPELMORA_BUILD_TESTS=ON -DPELMORA_BUILD_SIM=ON >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d /tmp/pelmora-bench.XXXXXX)
cleanup() {
  "$root/scripts/cups.sh" stop "$work/cups" || true
  "$root/scripts/mariadb.sh" stop "$work/db" || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/tmp" "$work/runtime" && chmod 700 "$work/runtime"
export TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime"
# The latency benchmark starts Qt; no display is needed.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

"$root/scripts/mariadb.sh" start "$work/db" 2>/dev/null
"$root/scripts/mariadb.sh" load "$work/db" "$root/tests/fixtures/pos_schema.sql"
# shellcheck disable=SC1091
source "$work/db/env"
# The ticket benchmark prints on a queue of a private scheduler (its filters run as lp).
chmod 755 "$work"
"$root/scripts/cups.sh" start "$work/cups" >/dev/null
# shellcheck disable=SC1091
source "$work/cups/env"

rm -rf "$results"
mkdir -p "$results"
for program in "$build"/bench/*_bench; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "running $name" >&2
  # Figure and peer must see the same machine: their repetitions are
  # interleaved at random and the table takes the medians. import_bench
  # samples its floor between its own polls and runs once.
  spread=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
  [ "$name" = import_bench ] && spread=()
  # One long run per layout: its own percentiles over 100 orders.
  [ "$name" = intake_latency_bench ] && spread=()
  # Its outbox grows from one argument to the next: each runs once, in order.
  [ "$name" = outbox_bench ] && spread=()
  # No colour codes: the output goes to files.
  if ! "$program" --benchmark_color=false --benchmark_out="$results/$name.json" \
    --benchmark_out_format=json "${spread[@]}" "$@" >"$results/$name.txt" 2>&1; then
    echo "$name failed; see $results/$name.txt" >&2
  fi
done
echo "running startup.sh" >&2
PELMORA_BUILD_DIR="$build" bash "$root/bench/startup.sh" "${PELMORA_BENCH_STARTS:-10}" \
  >"$results/startup.txt" 2>&1 || echo "startup.sh failed; see $results/startup.txt" >&2

python3 "$root/bench/table.py" "$results"
echo "full outputs: $results" >&2

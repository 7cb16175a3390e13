#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Targets: scanner text_codec order_parse summary_stat menu_parse (all by default).
# PELMORA_FUZZ_PARALLEL sets how many targets run at once (default 1).
# New inputs go to fuzz/corpus-work/<target>/, crashes to fuzz/corpus-work/artifacts/;
# the seed corpus under fuzz/corpus/ is only read. Exits non-zero on any finding.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(scanner text_codec order_parse summary_stat menu_parse)
fi
parallel=${PELMORA_FUZZ_PARALLEL:-1}
build=${PELMORA_FUZZ_BUILD:-$root/build-fuzz}
work=$root/fuzz/corpus-work

cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

mkdir -p "$work/artifacts"
run() {
    local t=$1
    mkdir -p "$work/$t"
    "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -dict="$root/fuzz/keys.dict" -artifact_prefix="$work/artifacts/$t-" \
        -print_final_stats=1 "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1
}

pids=()
names=()
status=0
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
    names+=("$t")
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || { echo "$t: FINDING, see $work/${names[0]}.log"; status=1; }
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { echo "${names[$i]}: FINDING, see $work/${names[$i]}.log"; status=1; }
done

for t in "${targets[@]}"; do
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -1)
    units=$(find "$work/$t" -type f | wc -l)
    echo "$t: ${execs:-?} executions in ${seconds}s, ${cov:-cov: ?}, corpus $units units"
done
exit $status

#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer: builds a thread-sanitized tree
# next to the normal one and runs the tests in which a worker thread and the
# board meet. Extra args go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_TSAN_BUILD_DIR:-$root/build-tsan}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=thread \
  -DPELMORA_BUILD_BENCH=OFF -DPELMORA_BUILD_SIM=OFF >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-4}" --target board_race_tests

export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1"
(cd "$build" && ctest --output-on-failure -R '^board_race_tests$' "$@")

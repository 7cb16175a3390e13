#!/usr/bin/env bash
# Every test program under ThreadSanitizer: builds a thread-sanitized Debug
# tree (the bridge, the substitute service and the test helpers included, so
# the programs the tests start are sanitized too), starts a private MariaDB
# and CUPS as the test command does, and runs the whole suite there. Most
# programs start threads of their own or through the bridge, the service and
# the dialog engines; the few that do not cost little. The first report ends
# the program that made it (status 66) and fails the script.
# Extra args go to ctest (e.g. -R '^dialog_').
#   PELMORA_TSAN_BUILD_DIR   the tree (default build-tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_TSAN_BUILD_DIR:-$root/build-tsan}

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=thread \
  -DPELMORA_BUILD_BENCH=OFF -DPELMORA_BUILD_SIM=ON >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}"

# shellcheck disable=SC1091
source "$root/scripts/test-services.sh"
start_test_services tsan

# Every sanitized process writes its reports into $run/reports: the bridge
# and the service too, whose exit status not every test reads. Any report
# there fails the script, whatever the tests said.
reports="$run/reports"
mkdir -p "$reports"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$reports/tsan"
status=0
(cd "$build" && ctest --output-on-failure -j"${PELMORA_JOBS:-$(nproc)}" "$@") || status=1
unset TSAN_OPTIONS
print_reports "$reports" "ThreadSanitizer reports" || status=1
exit "$status"

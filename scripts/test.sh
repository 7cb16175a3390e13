#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts a private MariaDB
# on a free loopback port, runs every test, and stops what it started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}

"$root/scripts/deps.sh"
# Clones of the project share their compiler-cache entries: paths under the
# checkout are hashed relative to it.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}"

# shellcheck disable=SC1091
source "$root/scripts/test-services.sh"
start_test_services test

(cd "$build" && ctest --output-on-failure -j"${PELMORA_JOBS:-$(nproc)}" "$@")

# The fault suite's short form, on a database and service of its own
# (PELMORA_FAULTS=0 skips it).
if [ "${PELMORA_FAULTS:-1}" = 1 ]; then
  echo "== fault suite (tests/faults/run.sh) =="
  PELMORA_BUILD_DIR="$build" bash "$root/tests/faults/run.sh"
fi

# The Debian package: lintian, then installed on a clean Debian 12 root
# (PELMORA_INSTALL_TEST=0 skips both).
if [ "${PELMORA_INSTALL_TEST:-1}" = 1 ]; then
  echo "== package on a clean Debian 12 root (tests/install/chroot_test.sh) =="
  deb=$(PELMORA_PACKAGE_DIR="$build" "$root/scripts/package.sh" | tail -n1)
  bash "$root/tests/install/lintian.sh" "$deb"
  bash "$root/tests/install/chroot_test.sh" "$deb" "$build"
fi

# The unit tests, and the substitute service with its own tests and the
# platform tests that talk to it, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (PELMORA_SANITIZERS=0 skips this pass). Every
# sanitized process writes its reports into $run/sanitizers, the service too,
# whose exit status no test reads: any report there fails the command.
if [ "${PELMORA_SANITIZERS:-1}" = 1 ]; then
  echo "== AddressSanitizer and UndefinedBehaviorSanitizer =="
  asan="$build-asan"
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=address,undefined \
    -DPELMORA_BUILD_BENCH=OFF -DPELMORA_BUILD_SIM=ON >/dev/null
  cmake --build "$asan" -j"${PELMORA_JOBS:-$(nproc)}"
  reports="$run/sanitizers"
  mkdir -p "$reports"
  export ASAN_OPTIONS="detect_leaks=1 log_path=$reports/asan"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 log_path=$reports/ubsan"
  status=0
  (cd "$asan" && ctest --output-on-failure -j"${PELMORA_JOBS:-$(nproc)}" -L unit) || status=1
  (cd "$asan" && ctest --output-on-failure -j"${PELMORA_JOBS:-$(nproc)}" \
    -R '^(sim_tests|arrivals_tests|platform_net_tests|menu_net_tests)$') || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS
  print_reports "$reports" "sanitizer reports" || status=1
  [ "$status" = 0 ] || exit 1
fi

# The Windows build: the bridge and every test program cross-built, the tests
# run under Wine, then the installer installed, run and removed under Wine.
# It needs the libraries built for Windows (bash scripts/windows.sh deps, once
# per machine and set of versions); without them this stage says so and is
# skipped (PELMORA_WINDOWS=0 skips it always).
if [ "${PELMORA_WINDOWS:-1}" = 1 ]; then
  if why=$(bash "$root/scripts/windows.sh" --deps-ready); then
    echo "== Windows build and tests under Wine (scripts/windows.sh --test, --install-test) =="
    export PELMORA_WIN_BUILD="$build-windows" PELMORA_HOST_SIM="$build/velnar-sim"
    bash "$root/scripts/windows.sh" --test
    bash "$root/scripts/windows.sh" --install-test
  else
    echo "== Windows stage skipped: $why"
  fi
fi

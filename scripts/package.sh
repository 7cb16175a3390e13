#!/usr/bin/env bash
# Builds the Debian package of the bridge: pelmoravelnar_<version>_amd64.deb
# in the build folder ($PELMORA_PACKAGE_DIR, default ./build-package, a
# Release tree without tests). With PELMORA_PACKAGE_DIR naming an existing
# tree (the test command's), that tree's program is packaged as it is built.
# Prints the package's path on the last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_PACKAGE_DIR:-$root/build-package}

"$root/scripts/deps.sh"
if [ ! -e "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPELMORA_BUILD_TESTS=OFF -DPELMORA_BUILD_BENCH=OFF -DPELMORA_BUILD_SIM=OFF >/dev/null
fi
cmake --build "$build" -j"${PELMORA_JOBS:-$(nproc)}" --target pelmoravelnar pelmora_changelog
rm -f "$build"/pelmoravelnar_*.deb
# CPack's own install step would build every target of the tree first.
(cd "$build" && cpack -G DEB -D CPACK_CMAKE_GENERATOR=Ninja >/dev/null)
deb=$(ls "$build"/pelmoravelnar_*_amd64.deb)
echo "$deb"

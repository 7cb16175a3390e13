#!/usr/bin/env bash
# Installs the Debian packages the bridge needs to build, test and run, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 ccache
  libmysqlcppconn-dev mariadb-server mariadb-client
  qt6-base-dev libqt6printsupport6 fonts-dejavu-core
  # The board's faces: Carlito has Calibri's widths; Open Sans is the nearest
  # free face to Segoe UI (same design lineage and proportions, ExtraBold cut).
  fonts-crosextra-carlito fonts-open-sans
  libcurl4-openssl-dev libssl-dev openssl libcpp-httplib-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
  # Kitchen tickets: a private print scheduler, a queue that writes PDF files,
  # the generic PDF driver, libcups for a refused job's status, and the
  # tools that turn a ticket into text or a picture.
  cups cups-client cups-bsd cups-filters printer-driver-cups-pdf ghostscript libcups2-dev
  poppler-utils
  # The package's test: a clean Debian root and the package checker.
  debootstrap lintian
  # The new-order sound (Qt Multimedia), and for its test a private PulseAudio
  # with a null sink, its recorder and sox to measure what was heard; Xvfb for
  # the board's screenshots.
  qt6-multimedia-dev pulseaudio pulseaudio-utils sox xvfb
)
if [ "${PELMORA_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The distribution's own MariaDB service is not wanted: tests and the demo run private servers.
export DEBIAN_FRONTEND=noninteractive
# Nor is the system's print scheduler: while installing, no service may start.
no_services=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee /usr/sbin/policy-rc.d >/dev/null
  $sudo chmod 755 /usr/sbin/policy-rc.d
  no_services=1
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [ -n "$no_services" ]; then $sudo rm -f /usr/sbin/policy-rc.d; fi

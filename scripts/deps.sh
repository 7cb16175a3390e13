#!/usr/bin/env bash
# Installs the Debian packages the bridge needs to build, test and run, when missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  libmysqlcppconn-dev mariadb-server mariadb-client
  qt6-base-dev libqt6printsupport6 fonts-dejavu-core
  # The board's faces: Carlito has Calibri's widths; Open Sans is the nearest
  # free face to Segoe UI (same design lineage and proportions, ExtraBold cut).
  fonts-crosextra-carlito fonts-open-sans
  libcurl4-openssl-dev libssl-dev openssl libcpp-httplib-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev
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
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

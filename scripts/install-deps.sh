#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  zlib1g-dev
  libdeflate-dev
  libbotan-2-dev
  libboost-dev
  libcurl4-openssl-dev
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc tdsodbc
  sqlite3 libsqlite3-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libpugixml-dev libexpat1-dev
  libspdlog-dev libfmt-dev
  libsimpleini-dev
  uuid-dev
  libcli11-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libsystemd-dev
  systemd
  logrotate
  postgresql postgresql-client
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: installs only
# what is missing.
#
#   scripts/install-deps.sh            building, testing and the walkthroughs:
#                                      compilers, sanitizer runtimes, test
#                                      frameworks, the test database servers
#   scripts/install-deps.sh --build    building the installed programs alone
#   scripts/install-deps.sh --runtime  the installed service alone: its
#                                      run-time libraries and database drivers
#   ... --list                         prints the packages instead
set -euo pipefail

# What the installed programs load: the libraries they link, the ODBC driver
# manager with the drivers of the data names' connection strings (SQLite,
# PostgreSQL, SQL Server through FreeTDS), the Firebird client with its
# embedded engine, systemd for the unit and logrotate for the logs.
RUNTIME=(
  libc6 libstdc++6 libgcc-s1 zlib1g libdeflate0
  libbotan-2-19
  libcurl4
  libodbc2 unixodbc-common odbcinst odbc-postgresql libsqliteodbc tdsodbc
  libsqlite3-0
  libfbclient2 firebird3.0-server-core
  libpugixml1v5 libexpat1
  libspdlog1.10 libfmt9
  libuuid1
  libsystemd0 systemd
  logrotate
)

# What building them needs besides.
BUILD=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev
  libdeflate-dev
  libbotan-2-dev
  libboost-dev
  libcurl4-openssl-dev
  unixodbc unixodbc-dev
  libsqlite3-dev
  firebird-dev
  libpugixml-dev libexpat1-dev
  libspdlog-dev libfmt-dev
  libsimpleini-dev
  uuid-dev
  libcli11-dev
  libsystemd-dev
)

# What the tests, the benchmarks, the fuzz targets and the walkthroughs need
# besides: clang and its sanitizer runtimes, the test frameworks, the
# database servers and tools the tests start.
TESTS=(
  clang libclang-rt-14-dev clang-format
  sqlite3
  firebird3.0-utils
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  postgresql postgresql-client
)

mode=all
list=0
for arg in "$@"; do
  case "$arg" in
    --runtime) mode=runtime ;;
    --build) mode=build ;;
    --list) list=1 ;;
    *)
      echo "Usage: scripts/install-deps.sh [--build | --runtime] [--list]" >&2
      exit 2
      ;;
  esac
done
case "$mode" in
  runtime) PACKAGES=("${RUNTIME[@]}") ;;
  build) PACKAGES=("${RUNTIME[@]}" "${BUILD[@]}") ;;
  *) PACKAGES=("${RUNTIME[@]}" "${BUILD[@]}" "${TESTS[@]}") ;;
esac
if [ "$list" = 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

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

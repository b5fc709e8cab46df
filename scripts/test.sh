#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, starts the
# servers the tests need and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
JOBS=$(nproc)
cmake -S . -B build -G Ninja -DORVA_SANITIZE=ON -DORVA_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
source scripts/test-servers.sh
start_test_servers
trap stop_test_servers EXIT
ctest --test-dir build -j "$JOBS" --output-on-failure

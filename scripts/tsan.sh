#!/usr/bin/env bash
# Builds under ThreadSanitizer in build-tsan and runs the tests there with
# the test servers started: every test, or those whose names match the
# regular expressions given (as ctest -R takes them).
# Usage: scripts/tsan.sh [regex ...]
# The tests' environment (TSAN_OPTIONS, from the CMake test registration)
# carries scripts/tsan-suppressions.txt, which holds the embedded Firebird
# engine's own reports alone; the tests that use that engine run without the
# lock-order check, which its recursion past ThreadSanitizer's limit of held
# locks would end. ORVA_JOBS sets the build's and the tests' parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${ORVA_JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DORVA_TSAN=ON -DORVA_TESTS=ON -DORVA_BENCH=OFF \
  -DORVA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan -j "$JOBS"
filter=()
if [ "$#" -gt 0 ]; then
  filter=(-R "$(IFS='|'; echo "$*")")
fi
source scripts/test-servers.sh
start_test_servers
trap stop_test_servers EXIT
ctest --test-dir build-tsan -j "$JOBS" --output-on-failure "${filter[@]}"

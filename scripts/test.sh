#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan (warnings
# as errors), builds the benchmarks once in Release so an optimised build
# cannot break unseen, runs the README's walkthroughs (scripts/demo.sh), checks
# the run command's folder (scripts/check-run-folder.sh), follows the
# README's installation to a working prefix (scripts/check-install.sh), starts
# the servers the tests need and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tree's one format: every C++ source as the installed clang-format writes it.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
JOBS=${ORVA_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DORVA_SANITIZE=ON -DORVA_TESTS=ON -DORVA_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
cmake -S . -B build-release -G Ninja -DORVA_TESTS=OFF -DORVA_BENCH=ON -DORVA_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$JOBS" --target orva_benchmarks
# A short run of every fuzz target over its seed corpus, with a fixed seed so a
# failure reproduces. The tests run last, so their summary closes the output.
ORVA_FUZZ_SEED=${ORVA_FUZZ_SEED:-1} bash scripts/fuzz.sh "${ORVA_FUZZ_SECONDS:-10}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Every README walkthrough, as written there, against the stand-ins.
bash scripts/demo.sh
# The modes of the run command's folder and database.
bash scripts/check-run-folder.sh
# The README's installation, as written there, to a working prefix.
bash scripts/check-install.sh
source scripts/test-servers.sh
start_test_servers
trap stop_test_servers EXIT
ctest --test-dir build -j "$JOBS" --output-on-failure

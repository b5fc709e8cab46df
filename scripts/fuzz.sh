#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over its seed corpus
# in testdata/fuzz/<target>/ (one folder per target).
# Usage: scripts/fuzz.sh [seconds per target, default 20] [target ...]
# ORVA_FUZZ_SEED fixes libFuzzer's seed (0, the default, picks one at random).
# ORVA_JOBS bounds the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
RUN_SECONDS=${1:-20}
shift || true
BUILD=build-fuzz
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in testdata/fuzz/*/; do targets+=("$(basename "$dir")"); done
fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DORVA_FUZZ=ON -DORVA_TESTS=OFF \
  -DORVA_BENCH=OFF -DORVA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "${ORVA_JOBS:-$(nproc)}" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seed folder stays as committed.
  corpus="$BUILD/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t (${RUN_SECONDS}s)"
  "$BUILD/bin/$t" -max_total_time="$RUN_SECONDS" -seed="${ORVA_FUZZ_SEED:-0}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "testdata/fuzz/$t"
done

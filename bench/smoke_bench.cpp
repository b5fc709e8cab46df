// Baseline benchmark: ANSI to UTF-16 conversion of a short text.
#include <benchmark/benchmark.h>

#include "platform/text/ansi.h"

static void BM_AnsiToWide(benchmark::State& state) {
  const std::string text(256, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(orva::platform::AnsiToWide(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_AnsiToWide);

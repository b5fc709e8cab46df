// Envelope wrap and unwrap against raw zlib level 9 and raw Blowfish over
// the same bytes, and dataset stream writing in rows per second.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <zlib.h>

#include "wire/da_memory_dataset.h"
#include "wire/da_bin_adapter.h"
#include "wire/uROEncryption.h"

namespace {

using namespace orva;
using namespace orva::wire;

constexpr char kKey[] = "0A1B2C3D";

std::unique_ptr<TDAMemoryDataset> MakeDataset(int rows) {
  auto ds = std::make_unique<TDAMemoryDataset>(
      "DynamicDataset",
      std::vector<TDAField>{ResultField("ID", ftInteger, 0), ResultField("Name", ftString, 40),
                            ResultField("Born", ftDateTime, 0), ResultField("Score", ftFloat, 0),
                            ResultField("Code", ftWideString, 10)});
  for (int i = 0; i < rows; ++i) {
    ds->AddRow(
        {Variant(i), Variant("Patient name " + std::to_string(i % 977)),
         Variant::Date(20000 + i % 20000), Variant(i * 0.25),
         Variant(std::u16string(u"C") + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)))});
  }
  return ds;
}

// A dataset stream of about 1 MB: the typical reply payload.
const std::string& Payload() {
  static const std::string payload = [] {
    auto ds = MakeDataset(20000);
    MemoryStream s;
    TDABINAdapter().WriteDatasetToStream(s, *ds, woRows | woSchema, -1);
    return s.Release();
  }();
  return payload;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Payload().size()));
}

void BM_EnvelopeWrap(benchmark::State& state) {
  for (auto _ : state) {
    MemoryStream src(Payload());
    MemoryStream dst;
    PackStream(src, dst, kKey, true, tetBlowfish, "");
    benchmark::DoNotOptimize(dst.Size());
  }
  SetBytes(state);
}
BENCHMARK(BM_EnvelopeWrap);

void BM_EnvelopeUnwrap(benchmark::State& state) {
  MemoryStream src(Payload());
  MemoryStream env;
  PackStream(src, env, kKey, true, tetBlowfish, "");
  for (auto _ : state) {
    env.Rewind();
    MemoryStream out;
    UnpackStream(env, out, kKey, "");
    benchmark::DoNotOptimize(out.Size());
  }
  SetBytes(state);
}
BENCHMARK(BM_EnvelopeUnwrap);

void BM_RawZlibLevel9(benchmark::State& state) {
  const std::string& in = Payload();
  std::string out(compressBound(in.size()), '\0');
  for (auto _ : state) {
    uLongf n = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
              in.size(), 9);
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state);
}
BENCHMARK(BM_RawZlibLevel9);

void BM_RawBlowfish(benchmark::State& state) {
  auto bf = Botan::BlockCipher::create_or_throw("Blowfish");
  const uint8_t key[] = {0x0A, 0x1B, 0x2C, 0x3D};
  bf->set_key(key, sizeof key);
  std::string buf = Payload();
  const size_t blocks = buf.size() / 8;
  for (auto _ : state) {
    bf->encrypt_n(reinterpret_cast<uint8_t*>(buf.data()), reinterpret_cast<uint8_t*>(buf.data()),
                  blocks);
    benchmark::DoNotOptimize(buf.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_RawBlowfish);

void BM_DatasetStreamWrite(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto ds = MakeDataset(rows);
  for (auto _ : state) {
    ds->Close();
    MemoryStream s;
    benchmark::DoNotOptimize(TDABINAdapter().WriteDatasetToStream(s, *ds, woRows | woSchema, -1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * rows,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DatasetStreamWrite)->Arg(10000);

}  // namespace

// Envelope wrap and unwrap against raw deflate/inflate and raw Blowfish over
// the same bytes (the wrap also against Blowfish chained as the envelope
// chains it, one block at a time); zlib against libdeflate and our
// whole-buffer compressor at the two levels the protocol uses, in speed and
// size (the "size" counter); dataset stream writing in rows per second.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "bench/ratio_report.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/uROEncryption.h"
#include "wire/zlib_stream.h"

namespace {

using namespace orva;
using namespace orva::wire;
using namespace orva::wire::dastream;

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
  const std::string& payload = Payload();  // made outside the timed loop
  for (auto _ : state) {
    MemoryStream src(payload);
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

// zlib's own deflate over the payload at a level; the compressed size as a counter.
void ZlibAtLevel(benchmark::State& state, int level) {
  const std::string& in = Payload();
  std::string out(compressBound(in.size()), '\0');
  uLongf n = 0;
  for (auto _ : state) {
    n = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()),
              in.size(), level);
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state);
  state.counters["size"] = static_cast<double>(n);
}

// Our compressor at the same level.
void OursAtLevel(benchmark::State& state, int level) {
  const std::string& in = Payload();
  size_t n = 0;
  for (auto _ : state) {
    MemoryStream out;
    ZCompress(in, level, out);
    n = out.Size();
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state);
  state.counters["size"] = static_cast<double>(n);
}

void BM_ZlibLevel6(benchmark::State& state) {
  ZlibAtLevel(state, 6);
}
void BM_ZlibLevel9(benchmark::State& state) {
  ZlibAtLevel(state, 9);
}
void BM_ZCompressLevel6(benchmark::State& state) {
  OursAtLevel(state, Z_DEFAULT_COMPRESSION);
}
void BM_ZCompressLevel9(benchmark::State& state) {
  OursAtLevel(state, 9);
}
BENCHMARK(BM_ZlibLevel6);
BENCHMARK(BM_ZlibLevel9);
BENCHMARK(BM_ZCompressLevel6);
BENCHMARK(BM_ZCompressLevel9);

// libdeflate alone at a level, no stream around it; the size as a counter.
void LibdeflateAtLevel(benchmark::State& state, int level) {
  const std::string& in = Payload();
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_zlib_compress_bound(c, in.size()), '\0');
  size_t n = 0;
  for (auto _ : state) {
    n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
  }
  libdeflate_free_compressor(c);
  SetBytes(state);
  state.counters["size"] = static_cast<double>(n);
}

void BM_RawDeflateLevel9(benchmark::State& state) {
  LibdeflateAtLevel(state, 9);
}
void BM_LibdeflateLevel6(benchmark::State& state) {
  LibdeflateAtLevel(state, 6);
}
BENCHMARK(BM_RawDeflateLevel9);
BENCHMARK(BM_LibdeflateLevel6);

// Raw inflate of the level-9 stream with zlib, which the envelope reader uses.
void BM_RawInflate(benchmark::State& state) {
  const std::string& in = Payload();
  MemoryStream z;
  ZCompress(in, 9, z);
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
               reinterpret_cast<const Bytef*>(z.data().data()), z.Size());
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state);
}
BENCHMARK(BM_RawInflate);

// The block function over blocks at p in place, each block enciphered
// after the feedback of the one before as the envelope chains them, so no
// two blocks are in flight at once; word-wise, the least the envelope's
// own encipherment can cost.
void EncryptChained(const Botan::BlockCipher& bf, uint8_t* p, size_t blocks) {
  uint64_t feedback = 0;
  for (uint8_t* end = p + 8 * blocks; p < end; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= feedback;
    std::memcpy(p, &w, 8);
    bf.encrypt(p);
    std::memcpy(&w, p, 8);
    feedback ^= w;
  }
}

enum class BlowfishRun { kEncrypt, kDecrypt, kEncryptChained };

// Raw Blowfish over the payload in place, the blocks in parallel (one call
// for all of them) or chained.
void RawBlowfish(benchmark::State& state, BlowfishRun run) {
  auto bf = Botan::BlockCipher::create_or_throw("Blowfish");
  const uint8_t key[] = {0x0A, 0x1B, 0x2C, 0x3D};
  bf->set_key(key, sizeof key);
  std::string buf = Payload();
  const size_t blocks = buf.size() / 8;
  auto* bytes = reinterpret_cast<uint8_t*>(buf.data());
  for (auto _ : state) {
    switch (run) {
      case BlowfishRun::kEncrypt:
        bf->encrypt_n(bytes, bytes, blocks);
        break;
      case BlowfishRun::kDecrypt:
        bf->decrypt_n(bytes, bytes, blocks);
        break;
      case BlowfishRun::kEncryptChained:
        EncryptChained(*bf, bytes, blocks);
        break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  SetBytes(state);
}

void BM_RawBlowfish(benchmark::State& state) {
  RawBlowfish(state, BlowfishRun::kEncrypt);
}
BENCHMARK(BM_RawBlowfish);

void BM_RawBlowfishDecrypt(benchmark::State& state) {
  RawBlowfish(state, BlowfishRun::kDecrypt);
}
BENCHMARK(BM_RawBlowfishDecrypt);

void BM_RawBlowfishChained(benchmark::State& state) {
  RawBlowfish(state, BlowfishRun::kEncryptChained);
}
BENCHMARK(BM_RawBlowfishChained);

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

int main(int argc, char** argv) {
  return orva::bench::RunWithRatios(
      argc, argv,
      {{"envelope wrap vs raw deflate-9 + raw Blowfish",
        "BM_EnvelopeWrap",
        {"BM_RawDeflateLevel9", "BM_RawBlowfish"},
        0.95},
       {"envelope wrap vs raw deflate-9 + raw Blowfish, chained",
        "BM_EnvelopeWrap",
        {"BM_RawDeflateLevel9", "BM_RawBlowfishChained"},
        0.95},
       {"envelope unwrap vs raw inflate + raw Blowfish",
        "BM_EnvelopeUnwrap",
        {"BM_RawInflate", "BM_RawBlowfishDecrypt"},
        0.95},
       {"libdeflate level 6 vs zlib's (speed; see sizes)",
        "BM_LibdeflateLevel6",
        {"BM_ZlibLevel6"},
        1.0},
       {"our level-6 compressor vs zlib's (speed)", "BM_ZCompressLevel6", {"BM_ZlibLevel6"}, 1.0},
       {"our level-9 compressor vs zlib's (speed)", "BM_ZCompressLevel9", {"BM_ZlibLevel9"}, 1.0}});
}

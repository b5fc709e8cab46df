// Envelope wrap and unwrap against raw deflate/inflate and raw Blowfish over
// the same bytes (the wrap also against Blowfish chained as the envelope
// chains it, one block at a time); zlib against libdeflate and our
// whole-buffer compressor at the two levels the protocol uses, in speed and
// size (the "size" counter), level 9 also over result sets of several shapes
// and sizes; dataset stream writing in rows per second.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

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

// Level 9 on result sets of three shapes and sizes up to the one from which
// every level deflates in pieces with zlib (kZParallelFrom): zlib against
// libdeflate, each shape on its own at the typical reply's size, and the
// three shapes together at each size, with our compressor, which must take
// the faster of the two there.
enum class Shape { kPatients, kNotes, kMeasures };

// Rows of the shape: patients (the typical payload's columns), notes (free
// text of few repeats), measures (numbers of little pattern).
std::unique_ptr<TDAMemoryDataset> MakeShaped(Shape shape, int rows) {
  if (shape == Shape::kPatients) return MakeDataset(rows);
  static const char* const kWords[] = {
      "patient",  "reports", "pain",    "since",  "last",   "visit",  "reviewed", "blood",
      "pressure", "stable",  "advised", "follow", "weeks",  "no",     "change",   "dose",
      "referral", "clinic",  "letter",  "x-ray",  "normal", "mild",   "chest",    "left",
      "right",    "knee",    "sleep",   "diet",   "smoker", "asthma", "review",   "plan"};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::unique_ptr<TDAMemoryDataset> ds;
  if (shape == Shape::kNotes) {
    ds = std::make_unique<TDAMemoryDataset>(
        "DynamicDataset",
        std::vector<TDAField>{ResultField("ID", ftInteger, 0), ResultField("Note", ftString, 255)});
    for (int i = 0; i < rows; ++i) {
      std::string note;
      const int words = 10 + static_cast<int>(next() % 30);
      for (int w = 0; w < words; ++w) {
        if (!note.empty()) note += ' ';
        note += kWords[next() % std::size(kWords)];
        if (next() % 7 == 0) note += std::to_string(next() % 1000);
      }
      ds->AddRow({Variant(i), Variant(note)});
    }
    return ds;
  }
  ds = std::make_unique<TDAMemoryDataset>(
      "DynamicDataset",
      std::vector<TDAField>{ResultField("ID", ftLargeint, 0), ResultField("Value", ftFloat, 0),
                            ResultField("Taken", ftDateTime, 0),
                            ResultField("Unit", ftInteger, 0)});
  for (int i = 0; i < rows; ++i) {
    ds->AddRow({Variant(static_cast<int64_t>(next()) * 7919), Variant(next() / 997.0),
                Variant::Date(30000 + (next() % 9000) + (next() % 86400) / 86400.0),
                Variant(static_cast<int32_t>(next() % 40))});
  }
  return ds;
}

// A dataset stream of the shape of about bytes bytes, made once per shape and size.
const std::string& ShapedPayload(Shape shape, size_t bytes) {
  static std::map<std::pair<Shape, size_t>, std::string> made;
  std::string& payload = made[{shape, bytes}];
  if (payload.empty()) {
    const auto stream = [shape](int rows) {
      auto ds = MakeShaped(shape, rows);
      MemoryStream s;
      TDABINAdapter().WriteDatasetToStream(s, *ds, woRows | woSchema, -1);
      return s.Release();
    };
    const size_t per_row = stream(1000).size() / 1000;
    payload = stream(static_cast<int>(bytes / per_row));
  }
  return payload;
}

enum class Deflater { kZlib, kLibdeflate, kOurs };

// Each iteration deflates the payload of each shape at about bytes.
void Level9(benchmark::State& state, Deflater deflater, const std::vector<Shape>& shapes,
            size_t bytes) {
  std::vector<const std::string*> ins;
  size_t total = 0, bound = 0;
  libdeflate_compressor* c = libdeflate_alloc_compressor(9);
  for (Shape shape : shapes) {
    ins.push_back(&ShapedPayload(shape, bytes));
    total += ins.back()->size();
    bound = std::max({bound, compressBound(ins.back()->size()),
                      libdeflate_zlib_compress_bound(c, ins.back()->size())});
  }
  std::string out(bound, '\0');
  size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const std::string* in : ins) {
      switch (deflater) {
        case Deflater::kZlib: {
          uLongf size = out.size();
          compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                    reinterpret_cast<const Bytef*>(in->data()), in->size(), 9);
          n += size;
          break;
        }
        case Deflater::kLibdeflate:
          n += libdeflate_zlib_compress(c, in->data(), in->size(), out.data(), out.size());
          break;
        case Deflater::kOurs: {
          MemoryStream z;
          ZCompress(*in, 9, z);
          n += z.Size();
          break;
        }
      }
    }
    benchmark::DoNotOptimize(n);
  }
  libdeflate_free_compressor(c);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
  state.counters["in"] = static_cast<double>(total);
  state.counters["size"] = static_cast<double>(n);
}

constexpr std::pair<const char*, size_t> kLevel9Sizes[] = {
    {"64k", size_t{64} << 10},
    {"1M", size_t{1} << 20},
    {"3.75M", kZParallelFrom - (size_t{256} << 10)}};

// BM_Level9/<deflater>/<shape> (1 MB) and BM_Level9Mix/<deflater>/<size>.
void RegisterLevel9() {
  const std::pair<const char*, Shape> shapes[] = {
      {"patients", Shape::kPatients}, {"notes", Shape::kNotes}, {"measures", Shape::kMeasures}};
  const std::pair<const char*, Deflater> deflaters[] = {
      {"zlib", Deflater::kZlib}, {"libdeflate", Deflater::kLibdeflate}, {"ours", Deflater::kOurs}};
  for (const auto& [shape_name, shape] : shapes) {
    for (const auto& [deflater_name, deflater] : deflaters) {
      if (deflater == Deflater::kOurs) continue;
      const std::string name = std::string("BM_Level9/") + deflater_name + "/" + shape_name;
      benchmark::RegisterBenchmark(name.c_str(), Level9, deflater, std::vector<Shape>{shape},
                                   size_t{1} << 20);
    }
  }
  for (const auto& [size_name, size] : kLevel9Sizes) {
    for (const auto& [deflater_name, deflater] : deflaters) {
      const std::string name = std::string("BM_Level9Mix/") + deflater_name + "/" + size_name;
      benchmark::RegisterBenchmark(
          name.c_str(), Level9, deflater,
          std::vector<Shape>{Shape::kPatients, Shape::kNotes, Shape::kMeasures}, size);
    }
  }
}

// Our level 9 against both libraries over the three shapes at each size: at
// least as fast as zlib's, whose deflate it runs below kZParallelFrom (the
// faster of the two here by wall time), and at least 0.9 of libdeflate's.
std::vector<orva::bench::Ratio> Level9Ratios() {
  std::vector<orva::bench::Ratio> ratios;
  for (const auto& [size_name, size] : kLevel9Sizes) {
    const std::string ours = std::string("BM_Level9Mix/ours/") + size_name;
    ratios.push_back({std::string("our level 9 vs zlib's, three shapes at ") + size_name,
                      ours,
                      {std::string("BM_Level9Mix/zlib/") + size_name},
                      1.0});
    ratios.push_back({std::string("our level 9 vs libdeflate's, three shapes at ") + size_name,
                      ours,
                      {std::string("BM_Level9Mix/libdeflate/") + size_name},
                      0.9});
  }
  return ratios;
}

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
  RegisterLevel9();
  std::vector<orva::bench::Ratio> ratios = {
      {"envelope wrap vs raw deflate-9 + raw Blowfish",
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
      {"our level-6 compressor vs zlib's (speed)", "BM_ZCompressLevel6", {"BM_ZlibLevel6"}, 1.0}};
  for (orva::bench::Ratio& r : Level9Ratios()) ratios.push_back(std::move(r));
  return orva::bench::RunWithRatios(argc, argv, ratios);
}

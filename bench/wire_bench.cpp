// Envelope wrap and unwrap against raw deflate/inflate and raw Blowfish over
// the same bytes (the wrap also against Blowfish chained as the envelope
// chains it, one block at a time); zlib against libdeflate and our
// whole-buffer compressor at the two levels the protocol uses, in speed and
// size (the "size" counter), level 9 also over result sets of several shapes
// and sizes; dataset stream writing in rows per second. Each reference is
// what a caller without our code pays a call: zlib's one-shot calls, a new
// stream and room for the output each time (libdeflate, a library ours may
// choose, with its compressor kept as ours would keep it). The ratios are
// measured call by call after the table (bench/ratio_report.h).
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// A benchmark's work: one iteration, which returns the size of what it
// wrote when that is worth a counter ("size"), else 0; over bytes of input
// a call. Made once, outside the timing, for the table's run and again for
// the ratios' calls.
struct Work {
  std::function<size_t()> call;
  size_t bytes = 0;
  bool input_counter = false;  // bytes shown as the "in" counter
};
using MakeWork = std::function<Work()>;

void RunWork(benchmark::State& state, const MakeWork& make) {
  const Work work = make();
  size_t n = 0;
  for (auto _ : state) {
    n = work.call();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(work.bytes));
  if (work.input_counter) state.counters["in"] = static_cast<double>(work.bytes);
  if (n > 0) state.counters["size"] = static_cast<double>(n);
}

// Every benchmark of work, registered in order, and its calls for the ratios.
orva::bench::Calls& WorkCalls() {
  static orva::bench::Calls calls;
  return calls;
}

void RegisterWork(const std::string& name, MakeWork make) {
  benchmark::RegisterBenchmark(name.c_str(), RunWork, make);
  WorkCalls()[name] = [make]() -> orva::bench::Call {
    const Work work = make();
    return [work] { benchmark::DoNotOptimize(work.call()); };
  };
}

Work OverPayload(std::function<size_t()> call) {
  return {std::move(call), Payload().size()};
}

Work EnvelopeWrap() {
  const std::string& payload = Payload();
  return OverPayload([&payload] {
    MemoryStream src(payload);
    MemoryStream dst;
    PackStream(src, dst, kKey, true, tetBlowfish, "");
    benchmark::DoNotOptimize(dst.Size());
    return size_t{0};
  });
}

Work EnvelopeUnwrap() {
  auto env = std::make_shared<MemoryStream>();
  MemoryStream src(Payload());
  PackStream(src, *env, kKey, true, tetBlowfish, "");
  return OverPayload([env] {
    env->Rewind();
    MemoryStream out;
    UnpackStream(*env, out, kKey, "");
    benchmark::DoNotOptimize(out.Size());
    return size_t{0};
  });
}

// zlib's one-shot deflate of in at a level into room of its own: what a
// caller without our compressor pays each call, a new deflate stream (its
// tables allocated and cleared) and room for the output. Returns the size.
size_t ZlibOneShot(std::string_view in, int level) {
  uLongf n = compressBound(in.size());
  const std::unique_ptr<Bytef[]> out(new Bytef[n]);
  if (compress2(out.get(), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), level) !=
      Z_OK) {
    std::abort();
  }
  benchmark::DoNotOptimize(out.get());
  return n;
}

// zlib's own deflate over the payload at a level, and ours.
Work ZlibAtLevel(int level) {
  return OverPayload([level] { return ZlibOneShot(Payload(), level); });
}

Work OursAtLevel(int level) {
  return OverPayload([level] {
    MemoryStream out;
    ZCompress(Payload(), level, out);
    return out.Size();
  });
}

// A libdeflate compressor at a level, kept from call to call as ours would
// keep it if it chose libdeflate.
std::shared_ptr<libdeflate_compressor> LibdeflateCompressor(int level) {
  return std::shared_ptr<libdeflate_compressor>(libdeflate_alloc_compressor(level),
                                                libdeflate_free_compressor);
}

// libdeflate's deflate of in into room of its own. Returns the size.
size_t LibdeflateDeflate(libdeflate_compressor* c, std::string_view in) {
  const size_t bound = libdeflate_zlib_compress_bound(c, in.size());
  const std::unique_ptr<char[]> out(new char[bound]);
  const size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), out.get(), bound);
  benchmark::DoNotOptimize(out.get());
  return n;
}

// libdeflate alone over the payload at a level, no stream around it.
Work LibdeflateAtLevel(int level) {
  auto c = LibdeflateCompressor(level);
  return OverPayload([c] { return LibdeflateDeflate(c.get(), Payload()); });
}

// Raw inflate of the level-9 stream with zlib's one-shot call, into room
// of its own, as a caller without our reader inflates.
Work RawInflate() {
  auto z = std::make_shared<MemoryStream>();
  ZCompress(Payload(), 9, *z);
  return OverPayload([z] {
    uLongf n = Payload().size();
    const std::unique_ptr<Bytef[]> out(new Bytef[n]);
    uncompress(out.get(), &n, reinterpret_cast<const Bytef*>(z->data().data()), z->Size());
    benchmark::DoNotOptimize(out.get());
    return size_t{0};
  });
}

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

// Each call deflates the payload of each shape at about bytes, each into
// room of its own: zlib's one-shot call, libdeflate's kept compressor, ours.
Work Level9(Deflater deflater, const std::vector<Shape>& shapes, size_t bytes) {
  std::vector<const std::string*> ins;
  size_t total = 0;
  for (Shape shape : shapes) {
    ins.push_back(&ShapedPayload(shape, bytes));
    total += ins.back()->size();
  }
  auto c = LibdeflateCompressor(9);
  Work work{[deflater, ins, c] {
              size_t n = 0;
              for (const std::string* in : ins) {
                switch (deflater) {
                  case Deflater::kZlib:
                    n += ZlibOneShot(*in, 9);
                    break;
                  case Deflater::kLibdeflate:
                    n += LibdeflateDeflate(c.get(), *in);
                    break;
                  case Deflater::kOurs: {
                    MemoryStream z;
                    ZCompress(*in, 9, z);
                    n += z.Size();
                    break;
                  }
                }
              }
              return n;
            },
            total};
  work.input_counter = true;
  return work;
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
      RegisterWork(std::string("BM_Level9/") + deflater_name + "/" + shape_name,
                   [deflater = deflater, shape = shape] {
                     return Level9(deflater, {shape}, size_t{1} << 20);
                   });
    }
  }
  for (const auto& [size_name, size] : kLevel9Sizes) {
    for (const auto& [deflater_name, deflater] : deflaters) {
      RegisterWork(
          std::string("BM_Level9Mix/") + deflater_name + "/" + size_name,
          [deflater = deflater, size = size] {
            return Level9(deflater, {Shape::kPatients, Shape::kNotes, Shape::kMeasures}, size);
          });
    }
  }
}

// Our level 9 against both libraries over the three shapes at each size: at
// least as fast as zlib's, whose deflate it runs below kZParallelFrom (the
// faster of the two here), and at least 0.9 of libdeflate's.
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
Work RawBlowfish(BlowfishRun run) {
  std::shared_ptr<Botan::BlockCipher> bf = Botan::BlockCipher::create_or_throw("Blowfish");
  const uint8_t key[] = {0x0A, 0x1B, 0x2C, 0x3D};
  bf->set_key(key, sizeof key);
  auto buf = std::make_shared<std::string>(Payload());
  return OverPayload([run, bf, buf] {
    const size_t blocks = buf->size() / 8;
    auto* bytes = reinterpret_cast<uint8_t*>(buf->data());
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
    benchmark::DoNotOptimize(buf->data());
    return size_t{0};
  });
}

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

void RegisterAll() {
  RegisterWork("BM_EnvelopeWrap", EnvelopeWrap);
  RegisterWork("BM_EnvelopeUnwrap", EnvelopeUnwrap);
  RegisterWork("BM_ZlibLevel6", [] { return ZlibAtLevel(6); });
  RegisterWork("BM_ZlibLevel9", [] { return ZlibAtLevel(9); });
  RegisterWork("BM_ZCompressLevel6", [] { return OursAtLevel(Z_DEFAULT_COMPRESSION); });
  RegisterWork("BM_ZCompressLevel9", [] { return OursAtLevel(9); });
  RegisterWork("BM_LibdeflateLevel9", [] { return LibdeflateAtLevel(9); });
  RegisterWork("BM_LibdeflateLevel6", [] { return LibdeflateAtLevel(6); });
  RegisterWork("BM_RawInflate", RawInflate);
  RegisterWork("BM_RawBlowfish", [] { return RawBlowfish(BlowfishRun::kEncrypt); });
  RegisterWork("BM_RawBlowfishDecrypt", [] { return RawBlowfish(BlowfishRun::kDecrypt); });
  RegisterWork("BM_RawBlowfishChained", [] { return RawBlowfish(BlowfishRun::kEncryptChained); });
  benchmark::RegisterBenchmark("BM_DatasetStreamWrite", BM_DatasetStreamWrite)->Arg(10000);
  RegisterLevel9();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  // The envelope's stages raw: zlib's level 9 (the faster library here, as
  // BM_Level9 shows) and Blowfish, its blocks enciphered independently or
  // chained as the envelope must chain them.
  std::vector<orva::bench::Ratio> ratios = {
      {"envelope wrap vs raw deflate-9 + raw Blowfish",
       "BM_EnvelopeWrap",
       {"BM_ZlibLevel9", "BM_RawBlowfish"},
       0.95},
      {"envelope wrap vs raw deflate-9 + raw Blowfish, chained",
       "BM_EnvelopeWrap",
       {"BM_ZlibLevel9", "BM_RawBlowfishChained"},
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
  return orva::bench::RunWithRatios(argc, argv, ratios, WorkCalls());
}

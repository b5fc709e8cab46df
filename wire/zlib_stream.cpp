#include "wire/zlib_stream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/concurrency/call_context.h"
#include "platform/concurrency/compute_pool.h"
#include "wire/wire_errors.h"

namespace orva::wire {
namespace {

// zlib takes at most a uInt per call.
uInt Chunk(size_t n) {
  return static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
}

// The Adler-32 of bytes: libdeflate's, many times faster than zlib's.
uint32_t Adler32(std::string_view bytes) {
  return libdeflate_adler32(1, bytes.data(), bytes.size());
}

}  // namespace

namespace {

// Inputs up to this size deflate at level 9 with a small hash table: a
// reset clears the table, and zlib's own (64 KB) takes longer to clear than
// a short message takes to deflate. The table's size is not written in the
// stream, and at this size every block fits the smaller buffers. Only level
// 9 searches a hash chain further (a quarter of 4096 at the least) than
// such an input has earlier positions, so the strings a smaller table adds
// to a chain never cut a search short; at the other levels they do, and
// the bytes would differ from zlib's own.
constexpr size_t kSmallInput = 1000;
constexpr int kSmallTableLevel = 9;
constexpr int kSmallMemLevel = 4;  // a 4 KB hash table, blocks of up to 1023 symbols
constexpr int kMemLevel = 8;       // zlib's default

// The calling thread's raw deflate stream of a level, for a small input or
// any other, reset for each input. A new one allocates and clears a quarter
// of a megabyte of tables, which costs more than deflating a short message;
// a reset one deflates exactly as a new one does. Each thread has its own:
// calls share nothing that changes.
z_stream& ResetDeflater(int level, bool small) {
  struct Streams {
    z_stream zs[2][10] = {};
    bool ready[2][10] = {};
    ~Streams() {
      for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 10; ++i) {
          if (ready[k][i]) deflateEnd(&zs[k][i]);
        }
      }
    }
  };
  thread_local Streams streams;
  z_stream& zs = streams.zs[small][level];
  bool& ready = streams.ready[small][level];
  if (ready) {
    if (deflateReset(&zs) == Z_OK) return zs;
    deflateEnd(&zs);
    ready = false;
  }
  zs = z_stream{};
  const int rc = deflateInit2(&zs, level, Z_DEFLATED, -15, small ? kSmallMemLevel : kMemLevel,
                              Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw ECompressionError(zError(rc));
  ready = true;
  return zs;
}

// zlib's deflate over the whole input (below kZParallelFrom) in one pass,
// straight into out, which is made writable a step at a time: the output
// of a compressible input is far below its bound, and room made writable
// is memory touched. The raw deflate between the header and the Adler-32
// written here is the very stream zlib's own wrapper holds; only the
// checksum is computed apart, faster.
void ZlibCompress(std::string_view in, int level, MemoryStream& out) {
  constexpr size_t kStep = size_t{64} << 10;
  z_stream& zs = ResetDeflater(level, level == kSmallTableLevel && in.size() <= kSmallInput);
  WriteZlibHeader(level, out);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  const size_t first = std::min<size_t>(deflateBound(&zs, static_cast<uLong>(in.size())), kStep);
  int rc = Z_OK;
  for (size_t step = first; rc == Z_OK; step = kStep) {
    out.WriteInPlace(step, [&](char* dest) {
      zs.next_out = reinterpret_cast<Bytef*>(dest);
      zs.avail_out = static_cast<uInt>(step);
      rc = deflate(&zs, Z_FINISH);
      return step - zs.avail_out;
    });
  }
  if (rc != Z_STREAM_END) throw ECompressionError(zError(rc));
  WriteAdler(Adler32(in), out);
}

// One piece of a parallel deflate.
struct Piece {
  std::string z;
  uint32_t adler = 1;
};

// Large inputs are deflated in pieces of kPieceSize on every core. The bytes
// differ from one zlib stream's, what they inflate to does not.
constexpr size_t kPieceSize = kZPieceSize;

// written: null, or told of each piece joined while later ones are still
// being deflated. The pieces run on the compute pool, and on the calling
// thread while it waits for them; a cancelled call's pieces are dropped.
void ParallelCompress(std::string_view in, int level, MemoryStream& out,
                      const std::function<void(size_t)>* written) {
  const std::shared_ptr<platform::CancelToken> token = platform::CurrentCancelToken();
  const size_t count = (in.size() + kPieceSize - 1) / kPieceSize;
  std::vector<Piece> pieces(count);
  std::vector<char> ready(count, 0);
  std::string failure;
  std::mutex mu;
  std::condition_variable ready_cv;
  platform::ComputeBatch batch{
      platform::CurrentEnv().compute()};  // after what its pieces use: it goes first
  for (size_t i = 0; i < count; ++i) {
    batch.Add([&, i] {
      std::string error;
      if (!(token && token->Cancelled())) {
        try {
          const size_t from = i * kPieceSize;
          const size_t dict = std::min(from, kZWindow);
          pieces[i].adler = DeflateRawPiece(in.substr(from - dict, dict),
                                            in.substr(from, std::min(kPieceSize, in.size() - from)),
                                            level, i + 1 == count, pieces[i].z);
        } catch (const std::exception& e) {
          error = e.what();
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      if (!error.empty() && failure.empty()) failure = error;
      ready[i] = 1;
      ready_cv.notify_all();
    });
  }
  auto fail_if_failed = [&] {
    if (token) token->ThrowIfCancelled();
    std::lock_guard<std::mutex> lock(mu);
    if (!failure.empty()) throw ECompressionError(failure);
  };
  if (!written) {
    batch.Wait();
    fail_if_failed();
  }
  WriteZlibHeader(level, out);
  size_t total = 0;
  if (!written) {
    for (const Piece& p : pieces) total += p.z.size();
  } else {
    total = in.size() + in.size() / 64;  // a piece grows by a few bytes at worst
  }
  out.Reserve(total + 4);
  uint32_t adler = 1;
  for (size_t i = 0; i < count; ++i) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu);
        if (ready[i]) break;
      }
      // Piece i is in work elsewhere when none is left to run here.
      if (batch.RunOne()) continue;
      std::unique_lock<std::mutex> lock(mu);
      ready_cv.wait(lock, [&] { return ready[i] != 0; });
      break;
    }
    fail_if_failed();
    out.Write(pieces[i].z);
    const size_t size = std::min(kPieceSize, in.size() - i * kPieceSize);
    adler = AdlerCombine(adler, pieces[i].adler, size);
    std::string().swap(pieces[i].z);
    if (written && i + 1 < count) (*written)(out.Position());
  }
  WriteAdler(adler, out);
}

}  // namespace

uint32_t DeflateRawPiece(std::string_view dict, std::string_view bytes, int level, bool last,
                         std::string& out) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw ECompressionError("insufficient memory");
  }
  struct End {
    z_stream& zs;
    ~End() { deflateEnd(&zs); }
  } end{zs};
  if (dict.size() > kZWindow) dict = dict.substr(dict.size() - kZWindow);
  if (!dict.empty()) {
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()),
                         static_cast<uInt>(dict.size()));
  }
  // The worst case's room, left unfilled: what deflate does not write is
  // never touched.
  const size_t room = deflateBound(&zs, bytes.size()) + 16;
  const std::unique_ptr<char[]> buffer(new char[room]);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(buffer.get());
  zs.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (last ? Z_STREAM_END : Z_OK) || zs.avail_out == 0) {
    throw ECompressionError(zError(Z_BUF_ERROR));
  }
  out.assign(buffer.get(), room - zs.avail_out);
  return Adler32(bytes);
}

void WriteZlibHeader(int level, MemoryStream& out) {
  // zlib's header for the level (32 KB window, no dictionary), as deflate writes it.
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned flg = flevel << 6;
  flg += 31 - (0x7800 + flg) % 31;
  out.WriteByte(0x78);
  out.WriteByte(static_cast<uint8_t>(flg));
}

uint32_t AdlerCombine(uint32_t first, uint32_t second, size_t second_size) {
  return static_cast<uint32_t>(adler32_combine(first, second, static_cast<z_off_t>(second_size)));
}

void WriteAdler(uint32_t adler, MemoryStream& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.WriteByte(static_cast<uint8_t>(adler >> shift));
}

void ZCompress(std::string_view in, int level, MemoryStream& out,
               const std::function<void(size_t)>& written) {
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  if (level < 0 || level > 9) throw ECompressionError("invalid compression level");
  // Large inputs on all cores; below that zlib's in one pass at every
  // level. At level 9 zlib's is the faster of the two libraries over a mix
  // of result sets at every size the wire benchmark measures (BM_Level9Mix:
  // zlib's ahead on text, libdeflate's on numbers), and by far on short
  // messages, for which libdeflate's set-up of its match tables costs more
  // than the deflate itself.
  if (in.size() >= kZParallelFrom) {
    ParallelCompress(in, level, out, written ? &written : nullptr);
  } else {
    ZlibCompress(in, level, out);
  }
}

void ZCompress(std::string_view in, int level, MemoryStream& out) {
  ZCompress(in, level, out, nullptr);
}

namespace {

// Bytes made writable (zero-filled) ahead of the inflater at a time, so a
// stream that ends early or a lying size hint touches little memory.
constexpr size_t kFillStep = size_t{1} << 20;
constexpr size_t kFirstRoom = size_t{64} << 10;
constexpr size_t kMaxRatio = 1032;

// Capacity for the output when it has filled what it holds: doubled, but
// once the doubled size would pass half the limit, the limit itself. A
// buffer is copied only while it is at most half the limit, so growth never
// holds more than the limit's worth of output at once.
size_t NextCapacity(size_t written, size_t limit) {
  const size_t doubled = std::max(kFirstRoom, written * 2);
  return doubled > limit / 2 ? limit : doubled;
}

// A whole zlib stream inflated by libdeflate in one pass into room bytes at
// out's position. False, with out as it was at the position, when the
// output does not fit or the data is not a complete valid stream: zlib then
// reads it, with its own texts and partial results.
bool InflateInOnePass(std::string_view in, MemoryStream& out, size_t room, ZInflateResult& r) {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor;
  if (!decompressor) decompressor.reset(libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  libdeflate_result rc = LIBDEFLATE_BAD_DATA;
  size_t produced = 0;
  out.WriteInPlace(room, [&](char* dest) {
    size_t used = 0;
    rc = libdeflate_zlib_decompress_ex(decompressor.get(), in.data(), in.size(), dest, room, &used,
                                       &produced);
    return rc == LIBDEFLATE_SUCCESS ? produced : 0;
  });
  if (rc != LIBDEFLATE_SUCCESS) return false;
  r.produced = produced;
  r.stream_end = true;
  return true;
}

}  // namespace

ZInflateResult ZDecompress(std::string_view in, MemoryStream& out, size_t limit, size_t expected,
                           const std::function<void(size_t)>& making_room,
                           const platform::ReaderLimits& limits) {
  // Deflate inflates at most 1032 to 1, so no claim or growth needs more room.
  limit = std::min(limit, in.size() > (static_cast<size_t>(-1) - kFirstRoom) / kMaxRatio
                              ? limit
                              : in.size() * kMaxRatio + kFirstRoom);
  // An eighth more than expected, so that a close guess still fits.
  const size_t hinted = std::min(expected, limit);
  const size_t room = std::min(hinted + hinted / 8, limit);
  // Above the limits' ratio an expected size is taken as doubtful: the room
  // is zero-filled at once for the one-pass inflater, so a false claim would
  // cost that much memory; zlib's steps touch only what comes out.
  if (room > 0 && room / std::max<size_t>(limits.inflate_expected_ratio, 1) <= in.size()) {
    if (making_room) making_room(room);
    ZInflateResult r;
    if (InflateInOnePass(in, out, room, r)) return r;
  }
  z_stream zs{};
  int rc = inflateInit(&zs);
  if (rc != Z_OK) throw EDecompressionError(zError(rc));
  const unsigned char* next = reinterpret_cast<const unsigned char*>(in.data());
  size_t left = in.size();
  const size_t start = out.Position();
  size_t capacity = std::min(expected > 0 ? expected : kFirstRoom, limit);
  out.Reserve(capacity);
  ZInflateResult r;
  rc = Z_OK;
  while (r.produced < limit && rc != Z_STREAM_END) {
    if (zs.avail_in == 0 && left > 0) {
      const uInt take = Chunk(left);
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = take;
      next += take;
      left -= take;
    }
    if (r.produced == capacity) {
      capacity = NextCapacity(r.produced, limit);
      out.Reserve(capacity - r.produced);
    }
    const size_t want = std::min(kFillStep, capacity - r.produced);
    if (making_room) {
      try {
        making_room(r.produced + want);
      } catch (...) {
        inflateEnd(&zs);
        throw;
      }
    }
    out.WriteInPlace(want, [&](char* dest) {
      zs.next_out = reinterpret_cast<Bytef*>(dest);
      zs.avail_out = static_cast<uInt>(want);
      rc = inflate(&zs, Z_NO_FLUSH);
      return want - zs.avail_out;
    });
    r.produced = out.Position() - start;
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    // No progress with nothing left to feed: the input ended early.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) break;
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw EDecompressionError(zError(rc));
    }
  }
  r.stream_end = rc == Z_STREAM_END;
  inflateEnd(&zs);
  return r;
}

}  // namespace orva::wire

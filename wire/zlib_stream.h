// zlib (RFC 1950) compression of whole buffers: large inputs deflated in
// pieces on the compute pool at every level, smaller ones with zlib in one
// pass, on a deflate stream the calling thread keeps and resets; inflated
// in one pass with libdeflate when the size is known, else with zlib.
#ifndef ORVA_WIRE_ZLIB_STREAM_H_
#define ORVA_WIRE_ZLIB_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/vocabulary/reader_limits.h"
#include "wire/memory_stream.h"

namespace orva::wire {

// Deflates all of in into one finished zlib stream appended at out's
// position. level: zlib's -1 (its default, 6) to 9. At every level, inputs
// of 4 MB and more are deflated in 1 MB pieces on the compute pool, joined
// into the one stream: the envelope (level 9) enciphers the pieces as they
// arrive. Raises ECompressionError, and ECallAbandoned when the calling
// thread's call (its call context, platform/concurrency/call_context.h) is cancelled
// meanwhile.
void ZCompress(std::string_view in, int level, MemoryStream& out);
// The same; while a large input's pieces are still being deflated, written
// (on the calling thread) is told each time out has grown, in order, to a
// new end, so the caller can work on the bytes out already holds.
void ZCompress(std::string_view in, int level, MemoryStream& out,
               const std::function<void(size_t end)>& written);

// The pieces a large input is deflated in, and the size from which it is.
inline constexpr size_t kZPieceSize = size_t{1} << 20;
inline constexpr size_t kZParallelFrom = 4 * kZPieceSize;
// The deflate window: what a piece may refer back to.
inline constexpr size_t kZWindow = 32768;

// Raw deflate of bytes into out (replacing its content), primed with the
// last kZWindow bytes of dict, flushed to a byte boundary (finished when
// last), so pieces deflated apart join into one deflate stream. Returns
// the Adler-32 of bytes.
uint32_t DeflateRawPiece(std::string_view dict, std::string_view bytes, int level, bool last,
                         std::string& out);
// zlib's two header bytes for a level (32 KB window, no dictionary).
void WriteZlibHeader(int level, MemoryStream& out);
// The Adler-32 of two byte runs one after the other, from theirs.
uint32_t AdlerCombine(uint32_t first, uint32_t second, size_t second_size);
// The zlib trailer: the Adler-32, high byte first.
void WriteAdler(uint32_t adler, MemoryStream& out);

struct ZInflateResult {
  size_t produced = 0;      // bytes written to out
  bool stream_end = false;  // the zlib stream was complete
};

// Inflates the zlib stream at the start of in to out's position, stopping
// at the end of the zlib stream (bytes after it are ignored), once limit
// bytes are out, or when in runs out. Raises EDecompressionError with zlib's
// text for corrupt data. expected: the size the output is likely to reach
// (0: unknown). When it is known (and at most limits.inflate_expected_ratio
// times the input), room for it and an eighth more (at most limit) is
// zero-filled at once and the whole stream inflated in one pass; a stream
// that does not fit, or is not complete and valid, is read again from the
// start in steps. Without it, room is reserved and
// memory touched only as bytes come out. A wrong guess never changes the
// result, only the time and the memory touched (at most the room).
// making_room: null, or told before out is made to hold more, with the
// bytes it may then hold from its position (at most what came out and one
// step of 1 MB, or the one pass's room); what it raises stops the inflate.
ZInflateResult ZDecompress(std::string_view in, MemoryStream& out,
                           size_t limit = static_cast<size_t>(-1), size_t expected = 0,
                           const std::function<void(size_t room)>& making_room = nullptr,
                           const platform::ReaderLimits& limits = {});

}  // namespace orva::wire

#endif  // ORVA_WIRE_ZLIB_STREAM_H_

// zlib (RFC 1950) compression of whole buffers: level 9 deflated in one pass
// with libdeflate (any zlib inflater reads its output), other levels with
// zlib; inflated in one pass with libdeflate when the size is known, else
// with zlib. zlib deflates in 32768-byte steps through one fixed buffer.
#ifndef ORVA_WIRE_ZLIB_STREAM_H_
#define ORVA_WIRE_ZLIB_STREAM_H_

#include <cstddef>
#include <string_view>

#include "wire/memory_stream.h"

namespace orva::wire {

// Deflates all of in into one finished zlib stream appended at out's
// position. level: zlib's -1 (its default, 6) to 9. Below level 9, inputs of
// 4 MB and more are deflated in 1 MB pieces on all cores, joined into the one
// stream. Raises ECompressionError.
void ZCompress(std::string_view in, int level, MemoryStream& out);

struct ZInflateResult {
  size_t produced = 0;      // bytes written to out
  bool stream_end = false;  // the zlib stream was complete
};

// Inflates the zlib stream at the start of in to out's position, stopping
// at the end of the zlib stream (bytes after it are ignored), once limit
// bytes are out, or when in runs out. Raises EDecompressionError with zlib's
// text for corrupt data. expected: the size the output is likely to reach
// (0: unknown). When it is known (and at most 64 times the input), room for
// it and an eighth more (at most limit) is zero-filled at once and the whole
// stream inflated in one pass; a stream that does not fit, or is not complete and valid, is
// read again from the start in steps. Without it, room is reserved and
// memory touched only as bytes come out. A wrong guess never changes the
// result, only the time and the memory touched (at most the room).
ZInflateResult ZDecompress(std::string_view in, MemoryStream& out,
                           size_t limit = static_cast<size_t>(-1), size_t expected = 0);

}  // namespace orva::wire

#endif  // ORVA_WIRE_ZLIB_STREAM_H_

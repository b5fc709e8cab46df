// The pieces of a result stream deflated on the compute pool while the
// stream is still being written: piece k holds the stream's bytes from
// k * kZPieceSize, primed with the kZWindow bytes before them, so that the
// pieces joined make one deflate stream.
//
// Threads: its owner (the thread writing the stream, later the one writing
// the reply message it was taken into) calls every member; the compute
// pool's threads and the owner, while it waits in Settle or WriteDeflated,
// run the queued pieces. A queued piece reads the bytes handed to Add where
// they lie: until Settle returns, those bytes must stay where they are and
// stay equal to what was written; bytes written again after they were handed
// out are declared with Redo, and their pieces are deflated anew. The pieces
// joined by WriteDeflated must then be the stream's bytes as they end.
//
// The call it works for (the cancel token of the thread's call context,
// platform/concurrency/call_context.h, when it is made)
// being cancelled drops its queued pieces; Add then raises ECallAbandoned.
#ifndef ORVA_WIRE_PIECE_DEFLATER_H_
#define ORVA_WIRE_PIECE_DEFLATER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concurrency/cancel_token.h"
#include "platform/concurrency/compute_pool.h"
#include "wire/memory_stream.h"

namespace orva::wire {

class PieceDeflater {
 public:
  // Pieces are deflated at zlib's default level, the message body's.
  PieceDeflater();
  // Drops the pieces not yet deflated and waits for those running.
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // Queues piece index of whole (the stream's bytes, at least up to the
  // piece's end).
  void Add(size_t index, std::string_view whole);
  // Bytes [at, at + n), below the pieces handed out, are written again: every
  // piece that reads them (its own bytes or the window before them) is
  // deflated anew at the end. Settles first.
  void Redo(size_t at, size_t n, size_t handed_out);
  // Waits until no piece reads the bytes.
  void Settle();

  // Appends the raw deflate of raw, flushed to a byte boundary and not
  // finished, to out, and returns raw's Adler-32. raw: the stream's bytes as
  // they end (they may have moved since they were handed out, not changed
  // but as Redo declared). Pieces are freed as they are appended; out has
  // room for 16 bytes more after them. Raises ECompressionError, and
  // ECallAbandoned for a cancelled call.
  uint32_t WriteDeflated(std::string_view raw, MemoryStream& out);

 private:
  void Grow(size_t count);
  void Queue(size_t index, std::string_view whole);

  const std::shared_ptr<platform::CancelToken> token_;
  std::mutex mu_;  // what the pieces write below
  std::vector<std::string> z_;
  std::vector<uint32_t> adler_;
  std::vector<char> done_, dirty_;
  std::string failure_;
  size_t handed_out_ = 0;         // pieces below it were queued by Add
  platform::ComputeBatch batch_;  // last: its pieces use the members above
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_PIECE_DEFLATER_H_

// A binary value deflated while it is written: every kZPieceSize piece is
// handed to worker threads once it is complete, so that when the last byte
// is written only a few pieces remain: the first (where a stream's lengths
// are patched at the end), the last, and any written to again. Workers read
// the pieces where they are: the binary grows only through Write and
// WriteInPlace, which wait for them before its buffer moves or bytes they
// read change; call Settle before taking the bytes away (Release).
#ifndef ORVA_WIRE_DEFLATING_BINARY_H_
#define ORVA_WIRE_DEFLATING_BINARY_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "wire/memory_stream.h"
#include "wire/ro_types.h"

namespace orva::wire {

class DeflatingBinary : public Binary {
 public:
  // Pieces are deflated at zlib's default level, the message body's.
  DeflatingBinary();
  // Stops the workers, dropping pieces not yet deflated.
  ~DeflatingBinary() override;

  // Whether WriteDeflated serves bytes of this size: below kZParallelFrom the
  // caller deflates them itself, as it does any other binary.
  static bool Serves(size_t size);

  // Waits until no worker reads the bytes.
  void Settle();

  // Appends the raw deflate of raw, flushed to a byte boundary and not
  // finished, to out, and returns raw's Adler-32. raw: the bytes written to
  // this binary (they may have moved elsewhere since). Pieces are freed as
  // they are appended; out has room for 16 bytes more after them. Raises
  // ECompressionError.
  uint32_t WriteDeflated(std::string_view raw, MemoryStream& out);

 protected:
  void Writing(size_t at, size_t n) override;

 private:
  struct Pool;
  void Watch();

  size_t next_ = 0;  // pieces below it are handed out or held back
  std::unique_ptr<Pool> pool_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_DEFLATING_BINARY_H_

// A binary value deflated while it is written: every kZPieceSize piece goes
// to its PieceDeflater once it is complete, so that when the last byte is
// written only a few pieces remain: the first (where a stream's lengths are
// patched at the end), the last, and any written to again. The pieces are
// read where they lie: the binary is written only through Write and
// WriteInPlace (patches as Seek + Write), which wait for them before its
// buffer moves or bytes they read change. The members that would move or
// change the bytes behind the deflater's back (Clear, SetSize, Reserve,
// MutableData) are not part of this type; reached through a MemoryStream or
// a Binary, they wait for the pieces too, and the ones that change bytes end
// the deflating: the message then deflates the bytes itself, as any other
// binary's. The message a result goes into takes the deflater over
// (ReleaseDeflater), then the bytes (Release).
#ifndef ORVA_WIRE_DEFLATING_BINARY_H_
#define ORVA_WIRE_DEFLATING_BINARY_H_

#include <cstddef>
#include <memory>

#include "wire/piece_deflater.h"
#include "wire/ro_types.h"

namespace orva::wire {

class DeflatingBinary : public Binary {
 public:
  DeflatingBinary();
  // Drops the pieces not yet deflated (unless the deflater was taken over).
  ~DeflatingBinary() override;

  // Whether a deflater serves bytes of this size: below kZParallelFrom the
  // message deflates them itself, as it does any other binary's.
  static bool Serves(size_t size);

  // Waits for the pieces in work and hands the deflater over (null below
  // kZParallelFrom bytes); the binary deflates nothing more.
  std::unique_ptr<PieceDeflater> ReleaseDeflater() override;

 protected:
  void Writing(size_t at, size_t n) override;
  void Bypassing(Bypass how) override;

 private:
  using MemoryStream::Clear;
  using MemoryStream::MutableData;
  using MemoryStream::Reserve;
  using MemoryStream::SetSize;

  void Watch();

  size_t next_ = 0;  // pieces below it are handed out or held back
  std::unique_ptr<PieceDeflater> deflater_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_DEFLATING_BINARY_H_

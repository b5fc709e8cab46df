#include "wire/deflating_binary.h"

#include <algorithm>

#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr size_t kPiece = kZPieceSize;

}  // namespace

DeflatingBinary::DeflatingBinary() {
  Watch();
}

DeflatingBinary::~DeflatingBinary() = default;

bool DeflatingBinary::Serves(size_t size) {
  return size >= kZParallelFrom;
}

std::unique_ptr<PieceDeflater> DeflatingBinary::ReleaseDeflater() {
  if (!deflater_) return nullptr;
  deflater_->Settle();  // its pieces read the bytes that move next
  // Nothing is watched any more: later writes are the new owner's to declare.
  WatchWrites(0, static_cast<size_t>(-1));
  return std::move(deflater_);
}

void DeflatingBinary::Bypassing(Bypass how) {
  if (deflater_) deflater_->Settle();
  if (how == Bypass::kMove) return;
  // Pieces handed out may no longer be the bytes, and later changes through
  // MutableData would pass unseen: nothing is deflated here any more.
  deflater_.reset();
  WatchWrites(0, static_cast<size_t>(-1));
}

void DeflatingBinary::Watch() {
  if (!deflater_) {
    WatchWrites(0, kZParallelFrom);
    return;
  }
  // Before a piece completes, and before the buffer would have to move.
  WatchWrites(next_ * kPiece, std::min((next_ + 1) * kPiece, Capacity()));
}

void DeflatingBinary::Writing(size_t at, size_t n) {
  const size_t size = Size();
  const size_t end = std::max(size, at + n);
  if (deflater_ && at < next_ * kPiece) deflater_->Redo(at, n, next_);
  if (!deflater_ && size >= kZParallelFrom) deflater_ = std::make_unique<PieceDeflater>();
  if (deflater_ && end > Capacity()) {
    // Moving the buffer waits for the pieces in flight: steps of eight up to
    // 64 MB keep those waits few (room only reserved costs no memory).
    const size_t factor = Capacity() < (size_t{64} << 20) ? 8 : 2;
    deflater_->Settle();
    Reserve(std::max(end, factor * Capacity()) - Position());
  }
  // Pieces complete before an append go now; the first is held back, since
  // a stream's lengths are patched there when it is finished.
  if (deflater_ && at >= size) {
    for (; (next_ + 1) * kPiece <= size; ++next_) {
      if (next_ > 0) deflater_->Add(next_, View());
    }
  }
  Watch();
}

}  // namespace orva::wire

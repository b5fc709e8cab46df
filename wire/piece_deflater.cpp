/*
 * Keeps each piece's deflate output, its Adler-32 and its done and dirty flags under mu_; tasks
 * queued on the compute batch fill them in. Add grows the tables and queues a piece as soon as it
 * is handed out. Redo marks pieces whose bytes or window were written again. WriteDeflated waits,
 * queues every piece that is missing or dirty, then appends the pieces in order and combines their
 * checksums. A failing task records only the first error, which is raised once everything has
 * settled.
 */
#include "wire/piece_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <exception>

#include "platform/concurrency/call_context.h"
#include "wire/wire_errors.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr size_t kPiece = kZPieceSize;

}  // namespace

PieceDeflater::PieceDeflater()
    : token_(platform::CurrentCancelToken()), batch_(platform::CurrentEnv().compute()) {}

PieceDeflater::~PieceDeflater() {
  batch_.Drop();
}

void PieceDeflater::Grow(size_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  // The tables only grow; a smaller count keeps what is already there.
  if (z_.size() >= count) return;
  z_.resize(count);
  // 1 is the Adler-32 of no bytes.
  adler_.resize(count, 1);
  done_.resize(count, 0);
  dirty_.resize(count, 0);
}

void PieceDeflater::Queue(size_t index, std::string_view whole) {
  const size_t from = index * kPiece;
  // The first piece has no window; every later piece is primed with up to kZWindow bytes before
  // it. The last piece may be shorter than kPiece.
  const size_t dict = std::min(from, kZWindow);
  const std::string_view window = whole.substr(from - dict, dict);
  const std::string_view bytes = whole.substr(from, std::min(kPiece, whole.size() - from));
  batch_.Add([this, index, window, bytes] {
    // A cancelled task leaves its piece not done, so none of its output is used.
    if (token_ && token_->Cancelled()) return;
    std::string out;
    uint32_t a = 1;
    std::string error;
    try {
      a = DeflateRawPiece(window, bytes, Z_DEFAULT_COMPRESSION, false, out);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Only the first error is kept, and the failed piece stays not done.
    if (!error.empty()) {
      if (failure_.empty()) failure_ = error;
      return;
    }
    z_[index] = std::move(out);
    adler_[index] = a;
    done_[index] = 1;
  });
}

void PieceDeflater::Add(size_t index, std::string_view whole) {
  if (token_ && token_->Cancelled()) {
    batch_.Drop();
    token_->ThrowIfCancelled();
  }
  Grow(index + 1);
  handed_out_ = std::max(handed_out_, index + 1);
  Queue(index, whole);
}

void PieceDeflater::Settle() {
  batch_.Wait();
}

void PieceDeflater::Redo(size_t at, size_t n, size_t handed_out) {
  Settle();
  // Rewritten bytes also lie in the window of pieces up to kZWindow bytes later, so the marking
  // reaches that far, but never past the last piece handed out.
  const size_t last = std::min(handed_out - 1, (at + n - 1 + kZWindow) / kPiece);
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t k = at / kPiece; k <= last && k < dirty_.size(); ++k) dirty_[k] = 1;
}

uint32_t PieceDeflater::WriteDeflated(std::string_view raw, MemoryStream& out) {
  // Every handed-out piece covered a whole kPiece of the stream, so raw must still reach the end
  // of the last one.
  if (raw.size() < handed_out_ * kPiece) {
    throw ECompressionError("The binary was shortened while it was deflated");
  }
  // Rounds up: a stream of two and a half pieces makes 3 pieces, the last one partial.
  const size_t count = (raw.size() + kPiece - 1) / kPiece;
  Settle();
  Grow(count);
  for (size_t k = 0; k < count; ++k) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Pieces deflated from unchanged bytes are reused. Failed, cancelled, dirty and
      // never-handed-out pieces are queued again over raw.
      if (done_[k] && !dirty_[k]) continue;
      done_[k] = dirty_[k] = 0;
    }
    Queue(k, raw);
  }
  Settle();
  if (token_) token_->ThrowIfCancelled();
  std::lock_guard<std::mutex> lock(mu_);
  if (!failure_.empty()) throw ECompressionError(failure_);
  size_t total = 0;
  for (size_t k = 0; k < count; ++k) total += z_[k].size();
  // With room for what ends a zlib stream, so out does not grow again.
  out.Reserve(total + 16);
  uint32_t adler = 1;
  for (size_t k = 0; k < count; ++k) {
    out.Write(z_[k]);
    std::string().swap(z_[k]);
    // Each piece is kPiece bytes long except the last, which takes whatever remains of raw.
    adler = AdlerCombine(adler, adler_[k], std::min(kPiece, raw.size() - k * kPiece));
  }
  return adler;
}

}  // namespace orva::wire

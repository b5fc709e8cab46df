/*
 * Holds the out-of-line parts of MemoryStream: reads checked against Remaining, writes that
 * overwrite or start past the end, and the calls that warn a watching subclass before its buffer
 * changes.
 */
#include "wire/memory_stream.h"

#include <algorithm>
#include <cstring>

#include "wire/wire_errors.h"

namespace orva::wire {

void MemoryStream::Clear() {
  if (Watched()) Bypassing(Bypass::kChange);
  data_.clear();
  pos_ = 0;
}

void MemoryStream::SetSize(size_t n) {
  if (Watched()) Bypassing(Bypass::kChange);
  platform::ReserveLarge(data_, n);
  data_.resize(n);
  if (pos_ > n) pos_ = n;
}

size_t MemoryStream::Read(void* buf, size_t n) {
  // A read near the end returns fewer bytes, or zero when the position is at or beyond the end,
  // and then nothing is copied.
  const size_t k = std::min(n, Remaining());
  if (k > 0) std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

void MemoryStream::ReadBuffer(void* buf, size_t n) {
  std::string_view v = ReadView(n);
  // ReadView throws before anything is copied, so a short stream leaves buf untouched.
  if (n > 0) std::memcpy(buf, v.data(), n);
}

std::string_view MemoryStream::ReadView(size_t n) {
  if (n > Remaining()) throw EReadError();
  std::string_view v(data_.data() + pos_, n);
  pos_ += n;
  return v;
}

void MemoryStream::WriteWithin(const void* buf, size_t n) {
  if (n == 0) return;
  if (pos_ < sealed_ || pos_ + n > watch_) Writing(pos_, n);
  if (pos_ + n > data_.size()) platform::GrowLarge(data_, pos_ + n - data_.size());
  // A position past the end is padded with zero bytes up to the write.
  if (pos_ > data_.size()) data_.resize(pos_);
  // Example: "abcdef" with the position at 4 and "XYZ" written gives overlap min(3, 2) = 2, so the
  // stream becomes "abcdXY", then "Z" is appended for "abcdXYZ".
  const size_t overlap = std::min(n, data_.size() - pos_);
  std::memcpy(data_.data() + pos_, buf, overlap);
  data_.append(static_cast<const char*>(buf) + overlap, n - overlap);
  pos_ += n;
}

void MemoryStream::CopyRestFrom(MemoryStream& src) {
  Write(src.ReadView(src.Remaining()));
}

std::string_view MemoryStream::RestView() const {
  // The check avoids substr throwing when the position lies beyond the end.
  return pos_ < data_.size() ? std::string_view(data_).substr(pos_) : std::string_view();
}

std::string MemoryStream::Release() {
  if (Watched()) Bypassing(Bypass::kChange);
  std::string r = std::move(data_);
  // Clear turns the moved-from string into an empty one and resets the position to 0.
  Clear();
  return r;
}

}  // namespace orva::wire

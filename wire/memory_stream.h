// A growable in-memory byte stream with a position: the transport every wire
// layer reads from and writes to. Reads never go past the end: the checked
// forms raise EReadError ("Stream read error").
#ifndef ORVA_WIRE_MEMORY_STREAM_H_
#define ORVA_WIRE_MEMORY_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/os/large_buffer.h"

namespace orva::wire {

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string data) : data_(std::move(data)) {}
  virtual ~MemoryStream() = default;

  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  size_t Size() const { return data_.size(); }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  // Moves the position; past the end is allowed, a later write fills the gap
  // with zero bytes.
  void Seek(size_t pos) { pos_ = pos; }
  void Rewind() { pos_ = 0; }
  void Clear();
  // Truncates or zero-extends; the position is kept unless it would pass the end.
  void SetSize(size_t n);

  // Reads up to n bytes; returns the number read.
  size_t Read(void* buf, size_t n);
  // Reads exactly n bytes or raises EReadError.
  void ReadBuffer(void* buf, size_t n);
  // The next n bytes, which must be there (EReadError), without copying.
  std::string_view ReadView(size_t n);
  std::string ReadString(size_t n) { return std::string(ReadView(n)); }
  // Skips n bytes that must be there.
  void Skip(size_t n) { ReadView(n); }

  void Write(const void* buf, size_t n) {
    // Most writes append at the end, short of what a watching stream acts on.
    if (pos_ == data_.size() && pos_ >= sealed_ && pos_ + n <= watch_ &&
        n <= data_.capacity() - pos_) {
      data_.append(static_cast<const char*>(buf), n);
      pos_ += n;
    } else {
      WriteWithin(buf, n);
    }
  }
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  void WriteByte(uint8_t b) {
    if (pos_ == data_.size() && pos_ >= sealed_ && pos_ < watch_ && pos_ < data_.capacity()) {
      data_.push_back(static_cast<char>(b));
      ++pos_;
    } else {
      WriteWithin(&b, 1);
    }
  }

  // Little-endian fixed-size values.
  template <typename T>
  void WriteLE(T v);
  template <typename T>
  T ReadLE();

  // Room for n bytes after the position, allocated but not yet written.
  void Reserve(size_t n) {
    if (pos_ + n > data_.capacity() && Watched()) Bypassing(Bypass::kMove);
    platform::ReserveLarge(data_, pos_ + n);
  }

  // Lets fill write up to n bytes at the position, in place; fill(char*)
  // returns how many it wrote. The stream then ends after them.
  template <typename Fill>
  void WriteInPlace(size_t n, Fill fill) {
    if (pos_ < sealed_ || pos_ + n > watch_) Writing(pos_, n);
    platform::ReserveLarge(data_, pos_ + n);
    data_.resize(pos_ + n);
    const size_t k = fill(data_.data() + pos_);
    data_.resize(pos_ + k);
    pos_ += k;
  }

  // Copies the rest of src (from its position) to this stream's position.
  void CopyRestFrom(MemoryStream& src);

  // The whole content and the part after the position.
  std::string_view View() const { return data_; }
  std::string_view RestView() const;
  const std::string& data() const { return data_; }
  // The content for changing in place (not for growing).
  char* MutableData() {
    if (Watched()) Bypassing(Bypass::kChange);
    return data_.data();
  }
  // Hands over the content; the stream is left empty.
  std::string Release();

 protected:
  // For a stream that acts on its bytes while they are written: Writing(at,
  // n) comes before a Write or WriteInPlace of n bytes at at that begins
  // below sealed or reaches past watch. By default it never runs.
  virtual void Writing(size_t /*at*/, size_t /*n*/) {}
  // Comes, for a stream whose writes are watched, before its buffer moves
  // or its bytes change other than through Write and WriteInPlace: kMove
  // before Reserve moves the buffer, kChange before Clear, SetSize,
  // MutableData or Release. By default it never runs.
  enum class Bypass { kMove, kChange };
  virtual void Bypassing(Bypass /*how*/) {}
  size_t Capacity() const { return data_.capacity(); }
  void WatchWrites(size_t sealed, size_t watch) {
    sealed_ = sealed;
    watch_ = watch;
  }

 private:
  bool Watched() const { return sealed_ != 0 || watch_ != static_cast<size_t>(-1); }
  // A write that overwrites content or starts past the end.
  void WriteWithin(const void* buf, size_t n);

  std::string data_;
  size_t pos_ = 0;
  size_t sealed_ = 0;
  size_t watch_ = static_cast<size_t>(-1);
};

template <typename T>
void MemoryStream::WriteLE(T v) {
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(v);
  char b[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    b[i] = static_cast<char>(u & 0xFF);
    u = static_cast<U>(u >> 8);
  }
  Write(b, sizeof(T));
}

template <typename T>
T MemoryStream::ReadLE() {
  using U = std::make_unsigned_t<T>;
  std::string_view b = ReadView(sizeof(T));
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    u |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(b[i])) << (8 * i));
  return static_cast<T>(u);
}

}  // namespace orva::wire

#endif  // ORVA_WIRE_MEMORY_STREAM_H_

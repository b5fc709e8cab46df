// Internal: the framed byte stream between an automation client and a server
// process, over one end of a socket pair. A frame is a 32-bit little-endian
// length and that many bytes.
#ifndef ORVA_PLATFORM_AUTOMATION_CHANNEL_H_
#define ORVA_PLATFORM_AUTOMATION_CHANNEL_H_

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace orva::automation::internal {

// The peer has gone or the stream is broken.
class EChannelClosed : public platform::Exception {
 public:
  using Exception::Exception;
};

class Channel {
 public:
  // Frames above this size are refused by the reader.
  static constexpr size_t kMaxFrame = 512u << 20;

  // Takes ownership of fd.
  explicit Channel(int fd) : fd_(fd) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { Close(); }

  void Send(std::string_view frame);
  // False at a clean end of stream before a frame starts.
  bool Receive(std::string& frame);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace orva::automation::internal

#endif  // ORVA_PLATFORM_AUTOMATION_CHANNEL_H_

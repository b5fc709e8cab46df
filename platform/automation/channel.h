// Internal: the framed byte stream between an automation client and a server
// process, over one end of a socket pair. A frame is a 32-bit little-endian
// length and that many bytes.
#ifndef ORVA_PLATFORM_AUTOMATION_CHANNEL_H_
#define ORVA_PLATFORM_AUTOMATION_CHANNEL_H_

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/reader_limits.h"

namespace orva::automation::internal {

// The peer has gone or the stream is broken.
class EChannelClosed : public platform::Exception {
 public:
  using Exception::Exception;
};

// The peer announced a frame above the channel's limits.frame_size: it broke
// the protocol. Raised too by a Send above it.
class EFrameTooLarge : public EChannelClosed {
 public:
  EFrameTooLarge() : EChannelClosed("frame too large") {}
};

// A bounded wait ended before the peer's frame: its time-out descriptor
// became readable (EChannelTimedOut) or its wake descriptor did
// (EChannelWoken).
class EChannelTimedOut : public platform::Exception {
 public:
  EChannelTimedOut() : Exception("no answer in time") {}
};
class EChannelWoken : public platform::Exception {
 public:
  EChannelWoken() : Exception("woken") {}
};

// How long a Send or Receive may wait for the peer.
struct WaitBound {
  // Readable once the wait's time has passed (its WaitDeadline writes it):
  // every wait stops. -1: no time limit.
  int timeout_fd = -1;
  // Readable: a Receive stops waiting, unless a byte of its frame has come
  // (the rest of a frame begun is worth its deadline). -1: none.
  int wake_fd = -1;
};

class Channel {
 public:
  // Takes ownership of fd. Frames above limits.frame_size are refused
  // (EFrameTooLarge). The reader grows its buffer as bytes arrive, so a
  // stated length alone claims no memory.
  explicit Channel(int fd, const platform::ReaderLimits& limits = {}) : fd_(fd), limits_(limits) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() { Close(); }

  // bound: null waits as long as the peer takes; else EChannelTimedOut once
  // its time-out descriptor is readable, after which the stream is out of
  // step.
  void Send(std::string_view frame, const WaitBound* bound = nullptr);
  // False at a clean end of stream before a frame starts. bound as for
  // Send; EChannelWoken leaves the stream in step.
  bool Receive(std::string& frame, const WaitBound* bound = nullptr);
  void Close();
  int fd() const { return fd_; }
  // What it reads at most, for the frames read from it (FrameReader) and
  // the frames its owner would send.
  const platform::ReaderLimits& limits() const { return limits_; }

 private:
  int fd_;
  const platform::ReaderLimits limits_;
};

}  // namespace orva::automation::internal

#endif  // ORVA_PLATFORM_AUTOMATION_CHANNEL_H_

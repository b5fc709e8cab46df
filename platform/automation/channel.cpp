/*
 * A frame is carried as a four-byte little-endian length followed by the body. Both directions
 * check the length against limits_.frame_size. Send checks before any byte is written, and Receive
 * checks after reading only the header, so an oversized announcement claims no memory. When a
 * WaitBound is given, sends are non-blocking and each wait polls the socket together with the
 * bound's timeout descriptor and, when allowed, its wake descriptor. Close sets the descriptor to
 * -1, after which Send and Receive throw EChannelClosed.
 */
#include "platform/automation/channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orva::automation::internal {
namespace {

// Waits until fd is ready for events, within bound; the wake descriptor
// counts only when wakeable.
void AwaitReady(int fd, short events, const WaitBound* bound, bool wakeable) {
  // Without a bound the blocking send and recv do the waiting.
  if (bound == nullptr) return;
  for (;;) {
    pollfd fds[3] = {{fd, events, 0}, {bound->timeout_fd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (wakeable) fds[2].fd = bound->wake_fd;  // a negative descriptor is skipped
    // No poll timeout: the limit arrives only through the timeout descriptor.
    const int r = poll(fds, 3, -1);
    if (r < 0 && errno != EINTR)
      throw EChannelClosed(std::string("poll failed: ") + std::strerror(errno));
    if (r <= 0) continue;
    // Checked before the wake descriptor, so a timeout wins when both are ready.
    if (fds[1].revents != 0) throw EChannelTimedOut();
    if (fds[2].revents != 0) throw EChannelWoken();
    return;  // ready, or an error the next call reports
  }
}

// Reads exactly n bytes. Returns false when the stream ended before the
// first byte. wakeable: whether the wake descriptor may end the wait before
// that byte.
bool ReadFully(int fd, char* p, size_t n, const WaitBound* bound, bool wakeable) {
  size_t got = 0;
  while (got < n) {
    AwaitReady(fd, POLLIN, bound, wakeable && got == 0);
    const ssize_t r = recv(fd, p + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r == 0) {
      if (got == 0) return false;
      throw EChannelClosed("connection closed inside a frame");
    } else if (errno != EINTR) {
      throw EChannelClosed(std::string("receive failed: ") + std::strerror(errno));
    }
  }
  return true;
}

}  // namespace

void Channel::Send(std::string_view frame, const WaitBound* bound) {
  if (fd_ < 0) throw EChannelClosed("connection closed");
  if (frame.size() > limits_.frame_size) throw EFrameTooLarge();
  std::string buf(4, '\0');
  const uint32_t n = static_cast<uint32_t>(frame.size());
  // A three-byte frame "abc" gets the header 03 00 00 00.
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  buf.append(frame);
  size_t sent = 0;
  // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE.
  const int flags = MSG_NOSIGNAL | (bound != nullptr ? MSG_DONTWAIT : 0);
  while (sent < buf.size()) {
    const ssize_t r = send(fd_, buf.data() + sent, buf.size() - sent, flags);
    if (r >= 0) {
      sent += static_cast<size_t>(r);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      AwaitReady(fd_, POLLOUT, bound, false);
    } else if (errno != EINTR) {
      throw EChannelClosed(std::string("send failed: ") + std::strerror(errno));
    }
  }
}

bool Channel::Receive(std::string& frame, const WaitBound* bound) {
  if (fd_ < 0) throw EChannelClosed("connection closed");
  unsigned char len[4];
  // Only the header may be woken, and only before its first byte, so a wake never leaves part of a
  // frame unread.
  if (!ReadFully(fd_, reinterpret_cast<char*>(len), 4, bound, true)) return false;
  const uint32_t n =
      len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<uint32_t>(len[3]) << 24);
  if (n > limits_.frame_size) throw EFrameTooLarge();
  constexpr size_t kStep = 1u << 20;
  frame.clear();
  while (frame.size() < n) {
    const size_t at = frame.size();
    // Growing in 1 MiB steps ties memory to bytes actually received; a 2.5 MiB frame grows to 1,
    // 2, then 2.5 MiB.
    frame.resize(at + std::min<size_t>(kStep, n - at));
    // With false here, the stream ended at a step boundary, partway into the frame.
    if (!ReadFully(fd_, frame.data() + at, frame.size() - at, bound, false))
      throw EChannelClosed("connection closed inside a frame");
  }
  return true;
}

void Channel::Close() {
  if (fd_ >= 0) {
    close(fd_);
    // Setting -1 makes a second Close do nothing.
    fd_ = -1;
  }
}

}  // namespace orva::automation::internal

#include "platform/automation/channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orva::automation::internal {
namespace {

// Reads exactly n bytes. Returns false when the stream ended before the first byte.
bool ReadFully(int fd, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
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

void Channel::Send(std::string_view frame) {
  if (fd_ < 0) throw EChannelClosed("connection closed");
  if (frame.size() > kMaxFrame) throw EChannelClosed("frame too large");
  std::string buf(4, '\0');
  const uint32_t n = static_cast<uint32_t>(frame.size());
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  buf.append(frame);
  size_t sent = 0;
  while (sent < buf.size()) {
    const ssize_t r = send(fd_, buf.data() + sent, buf.size() - sent, MSG_NOSIGNAL);
    if (r >= 0) {
      sent += static_cast<size_t>(r);
    } else if (errno != EINTR) {
      throw EChannelClosed(std::string("send failed: ") + std::strerror(errno));
    }
  }
}

bool Channel::Receive(std::string& frame) {
  if (fd_ < 0) throw EChannelClosed("connection closed");
  unsigned char len[4];
  if (!ReadFully(fd_, reinterpret_cast<char*>(len), 4)) return false;
  const uint32_t n =
      len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<uint32_t>(len[3]) << 24);
  if (n > kMaxFrame) throw EChannelClosed("frame too large");
  frame.resize(n);
  if (n > 0 && !ReadFully(fd_, frame.data(), n))
    throw EChannelClosed("connection closed inside a frame");
  return true;
}

void Channel::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace orva::automation::internal

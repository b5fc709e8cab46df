// A client on a bare socket of 127.0.0.1, for what a well-behaved HTTP client
// would not do: send part of a request, hold a connection, read to the end.
#ifndef ORVA_PLATFORM_HTTP_RAW_CLIENT_FOR_TESTS_H_
#define ORVA_PLATFORM_HTTP_RAW_CLIENT_FOR_TESTS_H_

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orva::http::testing {

class RawClient {
 public:
  enum class End { kClosed, kReset, kTimedOut };

  explicit RawClient(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(RawClient&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  RawClient& operator=(RawClient&&) = delete;

  // False when the server reset or closed the connection meanwhile.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Ends the sending side; the receiving side stays open.
  bool EndSending() { return shutdown(fd_, SHUT_WR) == 0; }
  // Reads until the server closes the connection, or until `until` has come
  // when it is not empty.
  End Read(std::string& into, std::chrono::milliseconds wait, std::string_view until = {}) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (!until.empty() && into.find(until) != std::string::npos) return End::kTimedOut;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return End::kTimedOut;
      }
      char buf[16384];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return End::kClosed;
      if (n < 0) return End::kReset;
      into.append(buf, static_cast<size_t>(n));
    }
  }
  // True when the server has neither sent anything nor closed.
  bool Quiet() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_;
};

}  // namespace orva::http::testing

#endif  // ORVA_PLATFORM_HTTP_RAW_CLIENT_FOR_TESTS_H_

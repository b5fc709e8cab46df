// Test helpers of the set-up library: a variable block with storage of its
// own, the installer log redirected into a test folder, and a loopback HTTP
// server with a canned reply.
#ifndef ORVA_SETUP_SETUP_FOR_TESTS_H_
#define ORVA_SETUP_SETUP_FOR_TESTS_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/temp_dir_for_tests.h"
#include "setup/VrBriskZeosLib.h"
#include "setup/installer_var_block.h"
#include "setup/uBriskCSLogging.h"

namespace orva::setup::testing {

class VarBlockForTests {
 public:
  explicit VarBlockForTests(uint32_t capacity = 32, uint32_t name_width = 64,
                            uint32_t value_width = 256)
      : names_(static_cast<size_t>(capacity) * name_width, '\0'),
        values_(static_cast<size_t>(capacity) * value_width, '\0') {
    block_.name_width = name_width;
    block_.value_width = value_width;
    block_.names = names_.data();
    block_.values = values_.data();
    block_.capacity = capacity;
  }
  VarBlockForTests(const VarBlockForTests&) = delete;
  VarBlockForTests& operator=(const VarBlockForTests&) = delete;

  InstallerVarBlock* get() { return &block_; }
  // Untraced write and read.
  void Set(const std::string& name, const std::string& value) { WriteVar(&block_, name, value); }
  std::string Get(const std::string& name) const {
    auto slot = FindVarSlot(&block_, name);
    return slot ? ValueAt(&block_, *slot) : std::string("<missing>");
  }
  bool Has(const std::string& name) const { return FindVarSlot(&block_, name).has_value(); }
  const std::vector<char>& names() const { return names_; }
  const std::vector<char>& values() const { return values_; }

 private:
  std::vector<char> names_;
  std::vector<char> values_;
  InstallerVarBlock block_{};
};

// Points the installer log at <test folder>/BriskInst.csl for the test and
// the platform folders ($ORVA_WINDIR, $TMPDIR) into the test folder.
class InstallerLogForTests {
 public:
  InstallerLogForTests() {
    dir_.UseAsPlatformFolders();
    previous_ = DMCSBrisk().LogFilePath();
    DMCSBrisk().SetLogFile(path());
  }
  ~InstallerLogForTests() { DMCSBrisk().SetLogFile(previous_); }

  const platform::testing::TempDirForTests& dir() const { return dir_; }
  std::string path() const { return dir_ / "BriskInst.csl"; }
  std::string Text() const { return platform::testing::TempDirForTests::ReadFile(path()); }
  // Each entry without its date and time: "category<TAB>kind<TAB>text".
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      const size_t tab = line.find('\t');
      out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return out;
  }

 private:
  platform::testing::TempDirForTests dir_;
  std::string previous_;
};

// A TCP socket listening on a free port of 127.0.0.1; port receives the
// port. Raises when none can be had.
inline int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers every request on 127.0.0.1 with one canned response and keeps the
// requests' heads (request line and headers).
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string response) : response_(std::move(response)) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/manager"; }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  // A whole response with the given status line and body.
  static std::string Response(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
      }
      size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t n = send(c, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(c);
    }
  }

  std::string response_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace orva::setup::testing

#endif  // ORVA_SETUP_SETUP_FOR_TESTS_H_

/*
 * Implements the three log sinks on POSIX files and sockets. Before a line would push the current
 * file past its limit, the file sink closes it, renames it to a dated part through
 * MoveToDatedPart, prunes old parts and opens a fresh file. ForFile keeps one such sink per
 * resolved path. The network sinks share OpenSocket, whose non-blocking connect is bounded by a
 * timeout, and they drop lines rather than wait for an absent receiver. spdlog's base_sink holds
 * the sink mutex around sink_it_ and flush_, and Reopen takes that same mutex itself.
 */
#include "common/log_sinks.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/vocabulary/datetime.h"

namespace orva::common {
namespace {

// A connected (or, for UDP, bound-to-peer) socket to host:port; -1 on failure.
int OpenSocket(const std::string& host, int port, int type, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  addrinfo* found = nullptr;
  // An unresolvable host yields -1, with nothing to free.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // The loop stops at the first address that connects. SOCK_NONBLOCK lets connect return
    // EINPROGRESS so the wait can be capped, and the descriptor stays non-blocking afterwards.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // Writability within the timeout is not enough: SO_ERROR tells whether the connection
      // actually succeeded. For UDP, connect only records the peer and returns at once.
      if (poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        rc = 0;
    }
    if (rc != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

PartedFileSink::PartedFileSink(std::string path, int64_t max_bytes, int max_parts)
    : path_(std::move(path)), max_bytes_(max_bytes), max_parts_(std::max(1, max_parts)) {
  Open();
}

PartedFileSink::~PartedFileSink() {
  Close();
}

void PartedFileSink::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

std::shared_ptr<PartedFileSink> PartedFileSink::ForFile(const std::string& path, int64_t max_bytes,
                                                        int max_parts) {
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<PartedFileSink>> open_sinks;
  std::error_code ec;
  // Resolving "." and ".." lets "dir/x.csl" and "dir/./x.csl" share a key; when resolution fails,
  // the raw path is the key.
  const std::filesystem::path abs = std::filesystem::weakly_canonical(path, ec);
  const std::string key = ec ? path : abs.string();
  std::lock_guard<std::mutex> lock(mu);
  // A sink still held elsewhere is returned as it is, with its size limit and part count
  // unchanged; an expired entry is replaced.
  if (auto sink = open_sinks[key].lock()) return sink;
  auto sink = std::make_shared<PartedFileSink>(path, max_bytes, max_parts);
  open_sinks[key] = sink;
  return sink;
}

void PartedFileSink::Open() {
  platform::ForceDirectories(platform::ExtractFileDir(path_));
  // Never through a link planted at the path, and readable by the owner only.
  int fd = -1;
  try {
    fd = platform::OpenPrivateFile(path_, platform::PrivateOpen::kAppend);
  } catch (const platform::EPrivateFileError&) {
    return;  // lines are dropped until the path can be opened
  }
  file_ = fdopen(fd, "ab");
  if (file_ == nullptr) {
    close(fd);
    return;
  }
  struct stat st {};
  // Appending resumes the byte count from the file's existing size, so a file left near its limit
  // is cut on the next line.
  size_ = fstat(fd, &st) == 0 ? st.st_size : 0;
}

void PartedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // A limit of 0 disables cutting. An empty file always takes the line, so a line longer than the
  // limit is written once instead of cutting forever. With a limit of 200, a size of 190 and a
  // 20-byte line, 210 exceeds 200 and a new part starts first.
  if (max_bytes_ > 0 && size_ > 0 && size_ + static_cast<int64_t>(line.size()) > max_bytes_)
    StartNewPart();
  // After an earlier failure, such as the path being a link, the open is tried again on each line.
  if (file_ == nullptr) Open();
  if (file_ == nullptr) return;
  size_ += static_cast<int64_t>(std::fwrite(line.data(), 1, line.size(), file_));
}

void PartedFileSink::flush_() {
  if (file_ != nullptr) std::fflush(file_);
}

void PartedFileSink::Reopen() {
  // Reopen is called from outside spdlog's log path, so it takes the mutex that sink_it_ runs
  // under.
  std::lock_guard<std::mutex> lock(mutex_);
  Close();
  Open();
}

void PartedFileSink::StartNewPart() {
  Close();
  MoveToDatedPart(path_, max_parts_);
  Open();
}

void MoveToDatedPart(const std::string& path, int max_parts) {
  namespace fs = std::filesystem;
  const std::string ext = platform::ExtractFileExt(path);
  const std::string stem =
      platform::ChangeFileExt(path, "") + "-" + FormatDateTime("yyyymmdd", Now());
  std::string part = stem + ext;
  std::error_code ec;
  // Tries "<stem>-<date><ext>", then "-1", "-2" and so on. It stops once a rename succeeds, once
  // the path no longer exists (symlink_status also counts a dangling link), or once 9999 suffixes
  // have been tried.
  for (int n = 1;
       !platform::RenameFile(path, part) && fs::exists(fs::symlink_status(path, ec)) && n < 10000;
       ++n)
    part = stem + "-" + std::to_string(n) + ext;

  const std::string dir = platform::ExtractFileDir(path);
  const std::string prefix = platform::ExtractFileName(platform::ChangeFileExt(path, "")) + "-";
  std::vector<std::pair<fs::file_time_type, fs::path>> parts;
  for (const auto& e : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string name = e.path().filename().string();
    // Only names of the form "<name>-<digit>...<ext>" count as parts, so the current file
    // "<name><ext>" is never listed.
    if (name.size() > prefix.size() + ext.size() && name.starts_with(prefix) &&
        name.ends_with(ext) && (name[prefix.size()] >= '0' && name[prefix.size()] <= '9'))
      parts.emplace_back(e.last_write_time(ec), e.path());
  }
  // Pairs sort by modification time first, so the oldest parts come first.
  std::sort(parts.begin(), parts.end());
  // One slot goes to the current file. With max_parts 3, the two newest parts are kept, so five
  // parts lose the three oldest; with max_parts 1, every part is removed.
  const size_t keep = static_cast<size_t>(std::max(1, max_parts) - 1);
  for (size_t i = 0; i + keep < parts.size(); ++i) fs::remove(parts[i].second, ec);
}

TcpLineSink::TcpLineSink(std::string host, int port, std::chrono::milliseconds connect_timeout,
                         std::chrono::milliseconds retry_interval)
    : host_(std::move(host)),
      port_(port),
      connect_timeout_(connect_timeout),
      retry_interval_(retry_interval) {}

TcpLineSink::~TcpLineSink() {
  Close();
}

bool TcpLineSink::Connect() {
  if (fd_ >= 0) return true;
  const auto now = std::chrono::steady_clock::now();
  // After a failure, attempts are refused until retry_interval has passed. next_attempt_ starts at
  // the clock's epoch, so the first attempt is immediate.
  if (now < next_attempt_) return false;
  fd_ = OpenSocket(host_, port_, SOCK_STREAM, connect_timeout_);
  if (fd_ < 0) next_attempt_ = now + retry_interval_;
  return fd_ >= 0;
}

void TcpLineSink::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TcpLineSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  if (!Connect()) return;
  size_t sent = 0;
  // send may take only part of the line, so the loop continues from where it stopped.
  while (sent < line.size()) {
    const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer waits up to connect_timeout for room before the receiver is judged
    // stalled.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(connect_timeout_.count())) == 1) continue;
    }
    Close();  // a broken or stalled receiver: try again later
    // The rest of this line is lost, and Connect drops the lines that come before the next retry
    // time.
    next_attempt_ = std::chrono::steady_clock::now() + retry_interval_;
    return;
  }
}

UdpLineSink::UdpLineSink(std::string host, int port) : host_(std::move(host)), port_(port) {}

UdpLineSink::~UdpLineSink() {
  if (fd_ >= 0) close(fd_);
}

void UdpLineSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // UDP has no connection to wait for, so no timeout is given; a failed open is tried again on the
  // next line.
  if (fd_ < 0) fd_ = OpenSocket(host_, port_, SOCK_DGRAM, std::chrono::milliseconds(0));
  if (fd_ < 0) return;
  // A connected UDP socket can report an error such as a refused port on a later send; closing it
  // makes the next line open a fresh socket. EAGAIN keeps the socket and loses only this datagram.
  if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace orva::common

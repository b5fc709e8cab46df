// spdlog sinks standing in for the log destinations' parts: a log file cut
// into dated parts, and TCP and UDP receivers of the log lines.
#ifndef ORVA_COMMON_LOG_SINKS_H_
#define ORVA_COMMON_LOG_SINKS_H_

#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orva::common {

// Writes "<folder>/<name>", opened without following a link at the path and
// created readable by its owner only (a path that is a link or not a regular
// file drops the lines); when a line would take it past max_bytes, the
// file becomes the part "<stem>-<yyyymmdd>[-N]<ext>" and a new file begins.
// At most max_parts files (the current one included) are kept: the oldest
// parts are removed.
class PartedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  PartedFileSink(std::string path, int64_t max_bytes, int max_parts);
  ~PartedFileSink() override;
  PartedFileSink(const PartedFileSink&) = delete;
  PartedFileSink& operator=(const PartedFileSink&) = delete;

  const std::string& path() const { return path_; }
  // Closes the file and opens the path again: after the file was moved
  // away, the lines that follow go to a new file at the path.
  void Reopen();

  // One sink per file within the process, so that destinations naming the
  // same file share it rather than writing over each other.
  static std::shared_ptr<PartedFileSink> ForFile(const std::string& path, int64_t max_bytes,
                                                 int max_parts);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void Open();
  void Close();
  void StartNewPart();

  std::string path_;
  int64_t max_bytes_;
  int max_parts_;
  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
};

// Renames the log file path to its dated part "<stem>-<yyyymmdd>[-N]<ext>"
// (never over an existing file), then removes the oldest parts so that at
// most max_parts files, the current one included, are left.
void MoveToDatedPart(const std::string& path, int max_parts);

// Sends each line to host:port over one TCP connection. A connection that
// fails is tried again at most every retry_interval; lines in between are
// dropped, so a missing receiver never holds up the caller for long.
class TcpLineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  TcpLineSink(std::string host, int port,
              std::chrono::milliseconds connect_timeout = std::chrono::milliseconds(500),
              std::chrono::milliseconds retry_interval = std::chrono::seconds(5));
  ~TcpLineSink() override;
  TcpLineSink(const TcpLineSink&) = delete;
  TcpLineSink& operator=(const TcpLineSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  bool Connect();
  void Close();

  std::string host_;
  int port_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds retry_interval_;
  int fd_ = -1;
  std::chrono::steady_clock::time_point next_attempt_{};
};

// Sends each line as one datagram to host:port.
class UdpLineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  UdpLineSink(std::string host, int port);
  ~UdpLineSink() override;
  UdpLineSink(const UdpLineSink&) = delete;
  UdpLineSink& operator=(const UdpLineSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::string host_;
  int port_;
  int fd_ = -1;
};

}  // namespace orva::common

#endif  // ORVA_COMMON_LOG_SINKS_H_

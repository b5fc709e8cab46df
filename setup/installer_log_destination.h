// Where the installer log's entries go: a log file cut into dated parts, and
// optionally a TCP receiver of the same lines.
#ifndef ORVA_SETUP_INSTALLER_LOG_DESTINATION_H_
#define ORVA_SETUP_INSTALLER_LOG_DESTINATION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace orva::setup {

// An append-only log file. It is opened without following a link at its path,
// created with mode 0600, and used only when it is a regular file. When a line
// would take it past max_bytes it becomes the part "<stem>-<yyyymmdd>[-N]<ext>"
// and a new file begins; at most max_parts files (the current one included)
// are kept.
class InstallerLogFile {
 public:
  InstallerLogFile(std::string path, int64_t max_bytes, int max_parts);
  ~InstallerLogFile();
  InstallerLogFile(const InstallerLogFile&) = delete;
  InstallerLogFile& operator=(const InstallerLogFile&) = delete;

  const std::string& path() const { return path_; }
  // Later lines go to path; the current file is closed.
  void SetPath(std::string path);
  // Appends line and a line feed; a file that cannot be opened drops the line.
  void Append(std::string_view line) noexcept;

 private:
  bool Open();
  void Close();

  std::string path_;
  int64_t max_bytes_;
  int max_parts_;
  int fd_ = -1;
  int64_t size_ = 0;
};

class InstallerLogDestination {
 public:
  InstallerLogDestination(std::string file_path, int64_t max_bytes, int max_parts);
  ~InstallerLogDestination();
  InstallerLogDestination(const InstallerLogDestination&) = delete;
  InstallerLogDestination& operator=(const InstallerLogDestination&) = delete;

  InstallerLogFile& file() { return file_; }
  // Sends every later line also to host:port over TCP.
  void SetTcpReceiver(const std::string& host, int port);
  bool HasTcpReceiver() const { return tcp_ != nullptr; }

  // Writes one entry as one line; never raises.
  void Write(std::string_view category, std::string_view kind, std::string_view text) noexcept;

 private:
  InstallerLogFile file_;
  std::shared_ptr<spdlog::logger> tcp_;
};

}  // namespace orva::setup

#endif  // ORVA_SETUP_INSTALLER_LOG_DESTINATION_H_

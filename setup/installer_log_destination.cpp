/*
 * Writes each installer log entry as one tab-separated line, timestamp first, to a size-limited
 * file and, once a receiver is set, to a TCP logger as well. The file is opened lazily on the
 * first line and opened again after each cut or path change. Any failure along the way drops the
 * line instead of raising, since Append and Write both catch everything.
 */
#include "setup/installer_log_destination.h"

#include <spdlog/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/log_sinks.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"

namespace orva::setup {

// A max_parts below 1 is raised to 1, so MoveToDatedPart is never given a count under 1.
InstallerLogFile::InstallerLogFile(std::string path, int64_t max_bytes, int max_parts)
    : path_(std::move(path)), max_bytes_(max_bytes), max_parts_(std::max(1, max_parts)) {}

InstallerLogFile::~InstallerLogFile() {
  Close();
}

void InstallerLogFile::SetPath(std::string path) {
  Close();
  path_ = std::move(path);
}

// Returns at once while open, and an empty path means no file, so Append drops the line. A missing
// parent directory is created first, and the byte count starts from the size the file already has,
// so lines written earlier still count toward max_bytes.
bool InstallerLogFile::Open() {
  if (fd_ >= 0) return true;
  if (path_.empty()) return false;
  const std::string dir = platform::ExtractFileDir(path_);
  if (!dir.empty() && !platform::DirectoryExists(dir)) platform::ForceDirectories(dir);
  try {
    fd_ = platform::OpenPrivateFile(path_, platform::PrivateOpen::kAppend);
  } catch (const platform::EPrivateFileError&) {
    return false;  // the line is dropped: logging never fails its caller
  }
  struct stat st {};
  size_ = fstat(fd_, &st) == 0 ? st.st_size : 0;
  return true;
}

void InstallerLogFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
}

void InstallerLogFile::Append(std::string_view line) noexcept {
  try {
    if (!Open()) return;
    const int64_t n = static_cast<int64_t>(line.size()) + 1;
    // The size_ > 0 test lets one line longer than max_bytes go into a fresh file instead of
    // cutting an empty file. Example: max_bytes 100, size_ 90 and a 10-byte line give n 11, and
    // 101 > 100 cuts the file first.
    if (max_bytes_ > 0 && size_ > 0 && size_ + n > max_bytes_) {
      // The descriptor is closed before the file is moved to its dated part; the Open that follows
      // creates the new current file at path_.
      Close();
      common::MoveToDatedPart(path_, max_parts_);
      if (!Open()) return;
    }
    std::string text(line);
    text += '\n';
    platform::WriteAllToFile(fd_, text, path_);
    size_ += static_cast<int64_t>(text.size());
  } catch (...) {
    // The installer's logging never fails the installer; a line that cannot be written is lost.
  }
}

InstallerLogDestination::InstallerLogDestination(std::string file_path, int64_t max_bytes,
                                                 int max_parts)
    : file_(std::move(file_path), max_bytes, max_parts) {}

InstallerLogDestination::~InstallerLogDestination() = default;

// The "%v" pattern sends the line exactly as Write formatted it, the trace level lets every info
// call through, and the empty error handler swallows the sink's errors.
void InstallerLogDestination::SetTcpReceiver(const std::string& host, int port) {
  auto sink = std::make_shared<common::TcpLineSink>(host, port);
  auto logger = std::make_shared<spdlog::logger>("installer", sink);
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::trace);
  logger->set_error_handler([](const std::string&) {});
  tcp_ = std::move(logger);
}

void InstallerLogDestination::Write(std::string_view category, std::string_view kind,
                                    std::string_view text) noexcept {
  try {
    // Only the text has its control characters escaped; the timestamp, category and kind are
    // written as given.
    std::string line = FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", Now());
    line += '\t';
    line += category;
    line += '\t';
    line += kind;
    line += '\t';
    line += platform::EscapeControlChars(text);
    file_.Append(line);
    if (tcp_) tcp_->info(spdlog::string_view_t(line.data(), line.size()));
  } catch (...) {
    // As Append: a line that cannot be formatted or sent is lost, never raised to the installer.
  }
}

}  // namespace orva::setup

#include "common/uVrLogging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/codesite_logger.h"
#include "platform/concurrency/env.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/os/registry.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/exception.h"

namespace orva::common {
namespace {

constexpr char kDispatcherKey[] = "\\SOFTWARE\\Raize\\CodeSite\\3.0";

// The configured level is the settings file's number.
constexpr uint8_t LevelNumber(LogLevel level) {
  return static_cast<uint8_t>(level);
}

std::string NowText() {
  return FormatDateTime("ddddd tt", Now());
}

class ETextLogError : public platform::Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void RaiseErrno(const char* what) {
  throw ETextLogError(std::string(what) + ": " + std::strerror(errno));
}

// Makes path a file of the one line, readable by its owner only; a link at
// the path is refused.
void WriteFresh(const std::string& path, const std::string& line) {
  platform::ReplaceFile(path, line, platform::NewFileMode::kOwnerOnly);
}

Destination::FilePart FilePartFor(const std::string& file) {
  Destination::FilePart part;
  part.active = !file.empty();
  if (part.active) {
    part.file_name = platform::ChangeFileExt(platform::ExtractFileName(file), ".csl");
    part.folder = platform::ExtractFileDir(file);
  }
  return part;
}

}  // namespace

TVarnelLog::TVarnelLog()
    : default_logger_(std::make_unique<Logger>("Application")),
      error_logger_(std::make_unique<Logger>("Errors")),
      sql_logger_(std::make_unique<Logger>("Query")) {}

TVarnelLog::~TVarnelLog() {
  // Background work may still end after this log (VarnelLog's static is
  // destroyed as main returns while side threads live on).
  platform::Env::Default().ClearLog(this);
}

bool TVarnelLog::DispatcherInstalled() {
  if (!dispatcher_checked_) {
    std::string value;
    try {
      platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
      if (reg.OpenKeyReadOnly(kDispatcherKey)) value = reg.ReadString("Dispatcher");
    } catch (const std::exception&) {
      value.clear();
    }
    dispatcher_installed_ = !value.empty();
    dispatcher_checked_ = true;
  }
  return dispatcher_installed_;
}

void TVarnelLog::StartLog(const std::string& app_name, const std::string& error_log_file,
                          const std::string& app_log_file, const std::string& sql_log_file,
                          bool restart_text_log, const std::string& log_ini_file,
                          int32_t max_text_log_size, int32_t cust_id, bool force_tcp) {
  std::lock_guard<std::mutex> lock(start_mutex_);
  if (started()) return;
  struct MarkStarted {
    std::atomic<bool>& flag;
    ~MarkStarted() { flag.store(true, std::memory_order_release); }
  } mark{started_};

  cust_id_ = cust_id;
  app_name_ = app_name;
  error_log_file_ = error_log_file;
  app_log_file_ = app_log_file;
  sql_log_file_ = sql_log_file;
  max_text_log_size_ = max_text_log_size;
  force_tcp_ = force_tcp;

  const std::exception_ptr settings_failure = ReadLogSettings(log_ini_file);
  StartDestinations(restart_text_log);
  if (settings_failure) std::rethrow_exception(settings_failure);
}

void TVarnelLog::StartDestinations(bool restart_text_log) {
  if (DispatcherInstalled()) {
    sql_logger_->set_enabled(level_ == LevelNumber(LogLevel::kDetail));
    default_logger_->set_enabled(Logs(LogLevel::kInformation));
    return;
  }
  // The plain text log. Its lines always carry the date and time, and the
  // settings' level and the caller's size limit hold whether the log is new
  // or continued.
  show_date_time_ = true;
  if (error_log_file_.empty()) return;  // no file to write
  error_log_file_ = platform::ChangeFileExt(error_log_file_, ".log");
  if (restart_text_log || !platform::FileExists(error_log_file_)) {
    StartTextLog();
    return;
  }
  // A log continued must take lines too.
  try {
    close(platform::OpenPrivateFile(error_log_file_, platform::PrivateOpen::kAppend));
  } catch (const std::exception& e) {
    text_log_failure_ = e.what();
  }
}

std::exception_ptr TVarnelLog::ReadLogSettings(const std::string& log_ini_file) {
  platform::TIniFile ini(log_ini_file.empty() ? std::string(kLoggingSettingsFile) : log_ini_file);
  std::exception_ptr failure;
  if (!platform::FileExists(ini.FileName())) {
    try {
      platform::ForceDirectories(platform::ExtractFileDir(ini.FileName()));
      ini.WriteString("Logging", "Level", "2");
      ini.WriteString("Logging", "TCP", "");
      ini.WriteString("Logging", "HTTP", "");
    } catch (...) {
      // What follows reads the defaults from the file that is not there.
      failure = std::current_exception();
    }
  }
  const std::string section =
      ini.SectionExists(app_name_) && ini.ReadBool(app_name_, "AppSpecificLogging", false)
          ? app_name_
          : "Logging";
  const int32_t level = ini.ReadInteger(section, "Level", 2);
  level_ = static_cast<uint8_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
  const std::string tcp = ini.ReadString(section, "TCP", "");
  // HTTP and HTTPAlias name an HTTP log receiver, which has no stand-in here.
  const bool use_tcp_transport = ini.ReadBool(section, "UseTCPTransport", false);
  (void)use_tcp_transport;  // only switches off the local viewer, which has no stand-in either

  if (!DispatcherInstalled()) return failure;
  Destination d;
  d.tcp.active = !tcp.empty();
  if (d.tcp.active) d.tcp.host = tcp;
  d.file = FilePartFor(app_log_file_);
  default_logger_->Configure(d);
  d.file = FilePartFor(error_log_file_);
  error_logger_->Configure(d);
  d.file = FilePartFor(sql_log_file_);
  sql_logger_->Configure(d);
  sql_logger_->set_enabled(level_ == LevelNumber(LogLevel::kDetail));
  return failure;
}

void TVarnelLog::Log(const std::string& raw_msg, LogMessageType msg_type, LogLevel level,
                     const std::string& raw_detail) {
  if (!started()) return;
  try {
    if (!Logs(level)) return;
    // One entry is one line: a value's line breaks never start a line of their own.
    const std::string msg = platform::EscapeControlChars(raw_msg);
    const std::string detail = platform::EscapeControlChars(raw_detail);
    if (dispatcher_installed_) {
      char prefix[48];
      std::snprintf(prefix, sizeof prefix, "M.%02d ", static_cast<int>(msg_type));
      std::string line = prefix;
      if (cust_id_ > 0) {
        std::snprintf(prefix, sizeof prefix, "CustID.%05d ", static_cast<int>(cust_id_));
        line += prefix;
      }
      line += msg;
      SendToDispatcher(line, msg_type, level, detail);
      return;
    }
    WriteTextLog(detail.empty() ? msg : msg + ": " + detail);
  } catch (...) {
    // Logging never fails its caller; a line that cannot go out is lost.
  }
}

void TVarnelLog::Log(const std::string& msg, LogMessageType msg_type, LogLevel level,
                     int32_t detail) {
  Log(msg, msg_type, level, std::to_string(detail));
}

void TVarnelLog::SendToDispatcher(const std::string& line, LogMessageType msg_type, LogLevel level,
                                  const std::string& detail) {
  const std::string name_value = line + " = '" + detail + "'";
  switch (level) {
    case LogLevel::kError:
      error_logger_->Send(
          msg_type == LogMessageType::kError ? EntryType::kException : EntryType::kError,
          name_value);
      break;
    case LogLevel::kWarning:
      if (detail.empty())
        error_logger_->Send(EntryType::kInfo, line);
      else
        error_logger_->Send(EntryType::kError, name_value);
      break;
    case LogLevel::kInformation:
    case LogLevel::kDetail:
      default_logger_->Send(EntryType::kInfo, detail.empty() ? line : name_value);
      break;
    default:
      break;
  }
}

void TVarnelLog::EnterMethod(const std::string& name) {
  if (started() && Logs(LogLevel::kDetail) && dispatcher_installed_)
    default_logger_->Send(EntryType::kEnterMethod, name);
}

void TVarnelLog::ExitMethod(const std::string& name) {
  if (started() && Logs(LogLevel::kDetail) && dispatcher_installed_)
    default_logger_->Send(EntryType::kExitMethod, name);
}

void TVarnelLog::StartLog(const std::string& app_name, const std::string& error_log_file,
                          const std::string& app_log_file, const std::string& sql_log_file,
                          bool restart_text_log, const std::string& log_ini_file,
                          int32_t max_text_log_size, int32_t cust_id) {
  StartLog(app_name, error_log_file, app_log_file, sql_log_file, restart_text_log, log_ini_file,
           max_text_log_size, cust_id, false);
}

void StartProgramLog(TVarnelLog& log, const std::string& app_name, const std::string& log_file,
                     LogTransport transport) {
  constexpr bool kRestartTextLog = false;
  constexpr int32_t kNoCustomer = 0;
  log.StartLog(app_name, log_file, log_file, log_file, kRestartTextLog, "", kProgramMaxTextLogSize,
               kNoCustomer, transport == LogTransport::kForceTcp);
  // What the program's background work lets out is written here from now:
  // the log of the program's env.
  platform::Env::Default().SetLog(
      [&log](const std::string& line) { log.Error("Background work", line); }, &log);
}

void TVarnelLog::EnterMethod(std::string_view sender_class, const std::string& name) {
  SendMethodTrace(true, sender_class, name);
}

void TVarnelLog::ExitMethod(std::string_view sender_class, const std::string& name) {
  SendMethodTrace(false, sender_class, name);
}

void TVarnelLog::SendMethodTrace(bool enter, std::string_view sender_class,
                                 const std::string& name) {
  if (!started() || !Logs(LogLevel::kDetail) || !DispatcherInstalled()) return;
  try {
    default_logger_->Send(enter ? EntryType::kEnterMethod : EntryType::kExitMethod,
                          "[" + std::string(sender_class) + "] " + name);
  } catch (...) {
    // A trace that cannot be sent is dropped.
  }
}

void TVarnelLog::WriteTextLog(const std::string& text) {
  if (error_log_file_.empty()) return;
  std::lock_guard<std::mutex> lock(text_log_mutex_);
  try {
    struct stat st;
    // No text log: nothing to do. Anything else at the path is opened and
    // refused, which the fallback file then records.
    if (lstat(error_log_file_.c_str(), &st) != 0 && errno == ENOENT) return;
    const int fd = platform::OpenPrivateFile(error_log_file_, platform::PrivateOpen::kAppend);
    try {
      platform::WriteAllToFile(
          fd, (show_date_time_ ? NowText() + ": " : std::string()) + text + "\n", error_log_file_);
      if (fstat(fd, &st) != 0) RaiseErrno("fstat");
    } catch (...) {
      close(fd);
      throw;
    }
    close(fd);
    if (max_text_log_size_ >= 1 && st.st_size > max_text_log_size_) {
      const std::string base = platform::ChangeFileExt(error_log_file_, "");
      for (int n = 0;; ++n) {
        const std::string rotated = base + "." + std::to_string(n);
        if (platform::FileExists(rotated)) continue;
        if (platform::RenameFile(error_log_file_, rotated)) break;
        if (errno != EEXIST) RaiseErrno("rename");
      }
      WriteFresh(error_log_file_, NowText() + ":Log Started\n");
    }
  } catch (const std::exception& e) {
    try {
      WriteFresh(platform::TempDirectory() + "VarnelLogging.log",
                 NowText() + ":Error with file: " +
                     platform::EscapeControlChars(error_log_file_ + " " + e.what()) + "\n");
    } catch (...) {
      // The fallback file is the last resort; past it the failure has nowhere to go.
    }
  }
}

void TVarnelLog::ReopenLogFiles() {
  if (!started()) return;
  if (dispatcher_installed_) {
    default_logger_->ReopenFiles();
    error_logger_->ReopenFiles();
    sql_logger_->ReopenFiles();
    return;
  }
  if (error_log_file_.empty()) return;
  // The text log is opened for every line; only a log moved away needs
  // making again, as lines are written to an existing log only.
  std::lock_guard<std::mutex> lock(text_log_mutex_);
  struct stat st;
  if (lstat(error_log_file_.c_str(), &st) != 0 && errno == ENOENT) StartTextLog();
}

void TVarnelLog::StartTextLog() {
  show_date_time_ = true;
  text_log_failure_.clear();
  try {
    // The folder's own failure names the reason (no permission, a file
    // system that makes none); the file's would only say that its folder is
    // missing. A file at the folder's path is named by the file's failure.
    const std::string folder = platform::ExtractFileDir(error_log_file_);
    if (!folder.empty() && !platform::ForceDirectories(folder) && errno != EEXIST) {
      text_log_failure_ = "Cannot create the log folder " + folder + ": " + std::strerror(errno);
      return;
    }
    WriteFresh(error_log_file_, NowText() + ":Log Started\n");
  } catch (const std::exception& e) {
    // Starting the log must not stop the program; without the file, text
    // lines are skipped, and the caller may say so where it can.
    text_log_failure_ = e.what();
  }
}

TVarnelLog& VarnelLog() {
  static TVarnelLog log;
  return log;
}

void ReopenLogsOnHangup(std::string_view note) {
  VarnelLog().ReopenLogFiles();
  VarnelLog().Log("SIGHUP: log files reopened" + std::string(note), LogMessageType::kInformation,
                  LogLevel::kWarning);
}

}  // namespace orva::common

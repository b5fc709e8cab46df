// The application log. With the log dispatcher installed (the registry has
// HKEY_LOCAL_MACHINE "SOFTWARE\Raize\CodeSite\3.0" Dispatcher) entries go to
// three loggers (default, "Errors", "Query") whose destinations are log files
// cut into dated parts and optional TCP and UDP receivers; without it, to a
// plain text log rotated by size.
#ifndef ORVA_COMMON_UVRLOGGING_H_
#define ORVA_COMMON_UVRLOGGING_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orva::common {

class Logger;

// The message type an entry shows ("M.01", "M.05"). The log takes any number;
// the system writes these two.
enum class LogMessageType : int32_t {
  kInformation = 1,
  kError = 5,
};

// How much an entry matters: it is written when the configured level (the
// settings file's Level) is at least its own. Errors and warnings go to the
// error log, information and detail to the application log.
enum class LogLevel : uint8_t {
  kError = 1,
  kWarning = 2,
  kInformation = 3,
  kDetail = 4,
};

// The logging settings file of every program, in the Windows directory.
inline constexpr char kLoggingSettingsFile[] = "VarnelLogging.ini";

class TVarnelLog {
 public:
  TVarnelLog();
  ~TVarnelLog();
  TVarnelLog(const TVarnelLog&) = delete;
  TVarnelLog& operator=(const TVarnelLog&) = delete;

  // One-shot set-up; later calls do nothing. log_ini_file "" means
  // "VarnelLogging.ini"; a bare name lies in the Windows directory. A failure
  // to create the missing settings file is raised once the log has started
  // on the default settings, so the caller may go on logging.
  void StartLog(const std::string& app_name, const std::string& error_log_file,
                const std::string& app_log_file, const std::string& sql_log_file,
                bool restart_text_log, const std::string& log_ini_file, int32_t max_text_log_size,
                int32_t cust_id, bool force_tcp);
  // The same with force_tcp false.
  void StartLog(const std::string& app_name, const std::string& error_log_file,
                const std::string& app_log_file, const std::string& sql_log_file,
                bool restart_text_log, const std::string& log_ini_file, int32_t max_text_log_size,
                int32_t cust_id);

  // Writes one entry when level is within the configured level. msg_type is
  // shown in the entry. Never raises.
  void Log(const std::string& msg, LogMessageType msg_type, LogLevel level,
           const std::string& detail = "");
  void Log(const std::string& msg, LogMessageType msg_type, LogLevel level, int32_t detail);
  // The two kinds of entry in common use: information at the detail level
  // and errors at the error level.
  void Info(const std::string& msg, const std::string& detail = "") {
    Log(msg, LogMessageType::kInformation, LogLevel::kDetail, detail);
  }
  void Info(const std::string& msg, int32_t detail) {
    Log(msg, LogMessageType::kInformation, LogLevel::kDetail, detail);
  }
  void Error(const std::string& msg, const std::string& detail = "") {
    Log(msg, LogMessageType::kError, LogLevel::kError, detail);
  }

  // Method traces, sent at level 4 to the dispatcher's default logger only.
  void EnterMethod(const std::string& name);
  void ExitMethod(const std::string& name);
  // The same with the calling object's class shown beside the trace; only
  // when started, above level 3 and with the dispatcher installed; a failure
  // to send is ignored.
  void EnterMethod(std::string_view sender_class, const std::string& name);
  void ExitMethod(std::string_view sender_class, const std::string& name);

  // Opens the log files again, so that a rotation tool may move them away:
  // the next entry goes to a new file at the configured path (a text log
  // moved away begins anew with its start line). Does nothing before
  // StartLog; never raises.
  void ReopenLogFiles();

  bool started() const { return started_.load(std::memory_order_acquire); }
  uint8_t level() const { return level_; }
  // Whether the configured level lets entries of that level through.
  bool Logs(LogLevel level) const { return level_ >= static_cast<uint8_t>(level); }
  bool uses_dispatcher() const { return dispatcher_installed_; }
  // The text log (its extension ".log") when there is no dispatcher.
  const std::string& error_log_file() const { return error_log_file_; }
  int32_t max_text_log_size() const { return max_text_log_size_; }
  // Why the text log could not be started or opened for writing when the
  // log started or was reopened ("" when it could, or there is none). Read
  // it from the thread that starts and reopens the log.
  const std::string& TextLogFailure() const { return text_log_failure_; }

 private:
  // Returns the failure to create a missing settings file (null when none);
  // the defaults then stand.
  std::exception_ptr ReadLogSettings(const std::string& log_ini_file);
  void StartDestinations(bool restart_text_log);
  bool DispatcherInstalled();
  void SendMethodTrace(bool enter, std::string_view sender_class, const std::string& name);
  void WriteTextLog(const std::string& text);
  void StartTextLog();
  void SendToDispatcher(const std::string& line, LogMessageType msg_type, LogLevel level,
                        const std::string& detail);

  std::string app_log_file_;
  std::string app_name_;
  bool dispatcher_installed_ = false;
  bool dispatcher_checked_ = false;
  int32_t cust_id_ = 0;
  std::string error_log_file_;
  std::string text_log_failure_;
  uint8_t level_ = 0;
  int32_t max_text_log_size_ = 0;
  bool show_date_time_ = false;
  std::string sql_log_file_;
  std::atomic<bool> started_{false};
  bool force_tcp_ = false;

  std::mutex start_mutex_;     // StartLog against StartLog
  std::mutex text_log_mutex_;  // append, size check and rotation of the text log

  // The dispatcher's loggers: the default one, "Errors" and "Query".
  std::unique_ptr<Logger> default_logger_;
  std::unique_ptr<Logger> error_logger_;
  std::unique_ptr<Logger> sql_logger_;
};

// The process-wide log, created on first use.
TVarnelLog& VarnelLog();

// Whether a program's dispatcher log sends to its TCP receiver whatever the
// settings file says.
enum class LogTransport : bool { kAsConfigured = false, kForceTcp = true };

// The text log size a program starts its log with.
inline constexpr int32_t kProgramMaxTextLogSize = 10000;

// How every program starts its log: errors, entries and SQL all in log_file,
// an existing text log carried on, the default settings file
// ("VarnelLogging.ini"), kProgramMaxTextLogSize and no customer number.
// Raises as StartLog does.
void StartProgramLog(TVarnelLog& log, const std::string& app_name, const std::string& log_file,
                     LogTransport transport);

// The SIGHUP of a running program (a log rotation): reopens the log files of
// VarnelLog and logs "SIGHUP: log files reopened" with note after it.
void ReopenLogsOnHangup(std::string_view note = "");

}  // namespace orva::common

#endif  // ORVA_COMMON_UVRLOGGING_H_

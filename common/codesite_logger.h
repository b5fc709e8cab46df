// The dispatcher's loggers and destinations over spdlog. A destination has a
// log-file part, a TCP part and a UDP part; a logger sends typed entries to
// its destination and can be switched off.
#ifndef ORVA_COMMON_CODESITE_LOGGER_H_
#define ORVA_COMMON_CODESITE_LOGGER_H_

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace orva::common {

enum class EntryType { kInfo, kError, kException, kEnterMethod, kExitMethod };

// Settings of one destination.
struct Destination {
  struct FilePart {
    bool active = false;
    std::string folder;
    std::string file_name;
    int max_size_kb = 500;
    int max_parts = 6;
  } file;
  struct NetPart {
    bool active = false;
    std::string host = "localhost";
    int port = 0;
  };
  NetPart tcp{false, "localhost", 3434};
  NetPart udp{false, "localhost", 3435};
};

class Logger {
 public:
  // category is shown in every entry ("" for the default logger).
  explicit Logger(std::string category);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Replaces the destination; precondition: no concurrent Send.
  void Configure(const Destination& destination);
  void set_enabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }

  // Opens the destination's log file again (see PartedFileSink::Reopen).
  // Thread-safe; never raises.
  void ReopenFiles();

  // Thread-safe; never raises.
  void Send(EntryType type, const std::string& text);

 private:
  std::string category_;
  bool enabled_ = true;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace orva::common

#endif  // ORVA_COMMON_CODESITE_LOGGER_H_

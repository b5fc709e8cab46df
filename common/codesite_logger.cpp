/*
 * Turns a Destination into an spdlog logger with one sink per active part, and forwards typed
 * entries to it. Each entry is prefixed with its type's name, and the type is mapped to an spdlog
 * level. Until Configure has run, and while the logger is disabled, entries are dropped. Every
 * failure inside logging is swallowed.
 */
#include "common/codesite_logger.h"

#include <spdlog/logger.h>

#include <vector>

#include "common/log_sinks.h"

namespace orva::common {
namespace {

const char* TypeName(EntryType t) {
  switch (t) {
    case EntryType::kInfo:
      return "Info";
    case EntryType::kError:
      return "Error";
    case EntryType::kException:
      return "Exception";
    case EntryType::kEnterMethod:
      return "EnterMethod";
    case EntryType::kExitMethod:
      return "ExitMethod";
  }
  // Reached only for a value outside the enumerators.
  return "Info";
}

spdlog::level::level_enum LevelOf(EntryType t) {
  switch (t) {
    case EntryType::kError:
      return spdlog::level::err;
    case EntryType::kException:
      return spdlog::level::critical;
    case EntryType::kEnterMethod:
    case EntryType::kExitMethod:
      return spdlog::level::trace;
    default:
      return spdlog::level::info;
  }
}

}  // namespace

Logger::Logger(std::string category) : category_(std::move(category)) {}

Logger::~Logger() {
  if (logger_) logger_->flush();
}

void Logger::Configure(const Destination& d) {
  std::vector<spdlog::sink_ptr> sinks;
  if (d.file.active) {
    const std::string path =
        d.file.folder.empty() ? d.file.file_name : d.file.folder + "/" + d.file.file_name;
    // The size is widened before multiplying, so a large KB setting cannot overflow int. ForFile
    // may hand back a sink already open on that path, which keeps its first limits.
    sinks.push_back(PartedFileSink::ForFile(path, static_cast<int64_t>(d.file.max_size_kb) * 1024,
                                            d.file.max_parts));
  }
  if (d.tcp.active) sinks.push_back(std::make_shared<TcpLineSink>(d.tcp.host, d.tcp.port));
  if (d.udp.active) sinks.push_back(std::make_shared<UdpLineSink>(d.udp.host, d.udp.port));
  // With no active part the logger has no sinks, and entries go nowhere.
  auto logger = std::make_shared<spdlog::logger>(category_, sinks.begin(), sinks.end());
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%n] %v");
  // Trace is the lowest level, so every entry type passes the filter.
  logger->set_level(spdlog::level::trace);
  // Flushing on every level makes each entry reach its file or socket before log returns.
  logger->flush_on(spdlog::level::trace);
  logger->set_error_handler([](const std::string&) {});  // logging never fails its caller
  logger_ = std::move(logger);
}

void Logger::ReopenFiles() {
  if (!logger_) return;
  try {
    for (const spdlog::sink_ptr& sink : logger_->sinks()) {
      // Only file sinks are reopened; network sinks keep their sockets.
      if (auto* file = dynamic_cast<PartedFileSink*>(sink.get())) file->Reopen();
    }
  } catch (...) {
    // Logging never fails its caller; the next entry tries the files again.
  }
}

void Logger::Send(EntryType type, const std::string& text) {
  if (!enabled_ || !logger_) return;
  try {
    const std::string entry = std::string(TypeName(type)) + " " + text;
    logger_->log(LevelOf(type), spdlog::string_view_t(entry.data(), entry.size()));
  } catch (...) {
    // Logging never fails its caller: an entry that cannot be written is lost.
  }
}

}  // namespace orva::common

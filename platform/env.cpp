#include "platform/env.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

namespace orva::platform {
namespace {

struct LogSink {
  std::mutex mu;
  std::function<void(const std::string&)> log;
};

LogSink& Sink() {
  static LogSink* sink = new LogSink;  // used by threads that outlive main
  return *sink;
}

}  // namespace

Env::Env(EnvOptions options)
    : clock_(options.clock != nullptr ? *options.clock : SteadyClock()),
      timers_(std::make_unique<Timers>(clock_)),
      side_({.max_threads = std::numeric_limits<size_t>::max(),
             .idle_threads = 0,
             .idle_time = options.side_idle_time,
             .start_thread = std::move(options.start_thread)}) {}

Env::~Env() {
  timers_.reset();
  side_.Shutdown();
}

Env& Env::Default() {
  static Env* env = new Env;
  return *env;
}

void Env::RunAside(std::function<void()> work, TaskErrorHandler on_error) {
  std::string refusal;
  TaskErrorHandler told = on_error;
  if (!side_.Submit(std::move(work), std::move(on_error), &refusal)) {
    told("it could not start: " + refusal);
  }
}

TaskErrorHandler Env::LogAs(std::string work) {
  return [work = std::move(work)](const std::string& what) { Log(work + ": " + what); };
}

void Env::SetLog(std::function<void(const std::string&)> log) {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> lock(sink.mu);
  sink.log = std::move(log);
}

void Env::Log(const std::string& line) {
  std::function<void(const std::string&)> log;
  {
    LogSink& sink = Sink();
    std::lock_guard<std::mutex> lock(sink.mu);
    log = sink.log;
  }
  if (log) {
    try {
      log(line);
      return;
    } catch (...) {
      // A log that fails leaves the line to standard error.
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace orva::platform

/*
 * Builds the environment that hands out a clock, a thread starter, timers, a compute pool made on
 * first use and a side pool for one-off work, and keeps one log sink shared by every Env in the
 * process. The timers and both pools are given this Env's starter, so all of their threads start
 * through it. SetLog installs a function under an owner, and Log copies it under the lock and
 * calls it outside the lock. ClearLog, by the same owner, waits until no Log call still holds a
 * copy.
 */
#include "platform/env.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

namespace orva::platform {
namespace {

using LogFunction = std::function<void(const std::string&)>;

struct LogSink {
  std::mutex mu;
  std::condition_variable copy_dropped;
  // Each line being written holds a copy, so that a clear knows when the
  // last one is done.
  std::shared_ptr<const LogFunction> log;
  const void* owner = nullptr;
};

LogSink& Sink() {
  static LogSink* sink = new LogSink;  // used by threads that outlive main
  return *sink;
}

}  // namespace

// An absent clock falls back to SteadyClock and an empty starter to one that makes a plain
// std::thread; the side pool has no thread cap and keeps no idle threads.
Env::Env(EnvOptions options)
    : clock_(options.clock != nullptr ? *options.clock : SteadyClock()),
      start_thread_(options.start_thread ? std::move(options.start_thread)
                                         : ThreadStarter([](std::function<void()> run) {
                                             return std::thread(std::move(run));
                                           })),
      timers_(std::make_unique<Timers>(clock_, start_thread_)),
      side_({.max_threads = std::numeric_limits<size_t>::max(),
             .idle_threads = 0,
             .idle_time = options.side_idle_time,
             .start_thread = start_thread_}) {}

Env::~Env() {
  compute_.reset();
  timers_.reset();
  side_.Shutdown();
}

Env& Env::Default() {
  static Env* env = new Env;
  return *env;
}

ComputePool& Env::compute() {
  std::call_once(compute_made_, [this] {
    // hardware_concurrency may return 0, so the max keeps at least one thread.
    compute_ = std::make_unique<ComputePool>(std::max(1u, std::thread::hardware_concurrency()),
                                             start_thread_);
  });
  return *compute_;
}

void Env::RunAside(std::function<void()> work, TaskErrorHandler on_error) {
  std::string refusal;
  // on_error is moved into Submit, so this copy is what reports a refusal, as "it could not start:
  // " followed by the pool's reason.
  TaskErrorHandler told = on_error;
  if (!side_.Submit(std::move(work), std::move(on_error), &refusal)) {
    told("it could not start: " + refusal);
  }
}

TaskErrorHandler Env::LogAs(std::string work) {
  return [work = std::move(work)](const std::string& what) { Log(work + ": " + what); };
}

void Env::SetLog(std::function<void(const std::string&)> log, const void* owner) {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> lock(sink.mu);
  // An empty function leaves no log set, so lines go to standard error.
  sink.log = log ? std::make_shared<const LogFunction>(std::move(log)) : nullptr;
  sink.owner = owner;
}

void Env::ClearLog(const void* owner) {
  LogSink& sink = Sink();
  std::unique_lock<std::mutex> lock(sink.mu);
  // Only the owner that last set the log can clear it; another owner's call, or one with nothing
  // set, returns at once.
  if (sink.owner != owner || sink.log == nullptr) return;
  std::shared_ptr<const LogFunction> cleared = std::move(sink.log);
  sink.owner = nullptr;
  // The sink's reference is gone, so the count drops to 1 once every Log call has reset its copy;
  // after this returns the function is not called again. Log resets under mu before notifying, so
  // the wait cannot miss the last drop.
  sink.copy_dropped.wait(lock, [&] { return cleared.use_count() == 1; });
}

void Env::Log(const std::string& line) {
  LogSink& sink = Sink();
  std::shared_ptr<const LogFunction> log;
  {
    std::lock_guard<std::mutex> lock(sink.mu);
    log = sink.log;
  }
  bool written = false;
  if (log) {
    try {
      (*log)(line);
      written = true;
    } catch (...) {
      // A log that fails leaves the line to standard error.
    }
    {
      std::lock_guard<std::mutex> lock(sink.mu);
      log.reset();
    }
    sink.copy_dropped.notify_all();
  }
  // Reached when no log is set or the log threw.
  if (!written) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace orva::platform

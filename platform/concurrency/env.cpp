/*
 * Builds an env from its log sink, clock, thread starter, timers, side worker pool and a compute
 * pool made at first use, and tears these down in the order their work needs. LogSink is shared
 * with every LogAs handler, so those handlers keep working after the env is gone. Each write
 * copies the current log function under the mutex and calls it unlocked. Clear waits until no
 * write still holds a copy, so a cleared log is never called again.
 */
#include "platform/concurrency/env.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

namespace orva::platform {

using LogFunction = std::function<void(const std::string&)>;

// Kept by the env and by every handler of its LogAs, which may outlive it.
struct Env::LogSink {
  std::mutex mu;
  std::condition_variable copy_dropped;
  // Each line being written holds a copy, so that a clear knows when the
  // last one is done.
  std::shared_ptr<const LogFunction> log;
  const void* owner = nullptr;

  void Set(LogFunction f, const void* by) {
    std::lock_guard<std::mutex> lock(mu);
    // An empty function becomes null, so Write falls back to standard error.
    log = f ? std::make_shared<const LogFunction>(std::move(f)) : nullptr;
    owner = by;
  }

  // Clears the log when owner set it (any owner: whatever log is set).
  void Clear(const void* by, bool any) {
    std::unique_lock<std::mutex> lock(mu);
    if ((!any && owner != by) || log == nullptr) return;
    std::shared_ptr<const LogFunction> cleared = std::move(log);
    owner = nullptr;
    // A use count of 1 means only cleared is left: every Write has reset its copy. Writes starting
    // after the move see null and take no copy.
    copy_dropped.wait(lock, [&] { return cleared.use_count() == 1; });
  }

  void Write(const std::string& line) {
    std::shared_ptr<const LogFunction> f;
    {
      std::lock_guard<std::mutex> lock(mu);
      // The log runs without mu held, so Set and Clear are not blocked while a line is written.
      f = log;
    }
    bool written = false;
    if (f) {
      try {
        (*f)(line);
        written = true;
      } catch (...) {
        // A log that fails leaves the line to standard error.
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        // Reset under mu, so that Clear's use-count check, made under the same lock, sees the drop
        // before the notify.
        f.reset();
      }
      copy_dropped.notify_all();
    }
    if (!written) std::fprintf(stderr, "%s\n", line.c_str());
  }
};

Env::Env(EnvOptions options)
    : log_(std::make_shared<LogSink>()),
      clock_(options.clock != nullptr ? *options.clock : SteadyClock()),
      start_thread_(options.start_thread ? std::move(options.start_thread)
                                         : ThreadStarter([](std::function<void()> run) {
                                             return std::thread(std::move(run));
                                           })),
      timers_(std::make_unique<Timers>(clock_, start_thread_)),
      side_({.max_threads = std::numeric_limits<size_t>::max(),
             .idle_threads = 0,
             .idle_time = options.side_idle_time,
             .start_thread = start_thread_}) {
  // Owner null: ClearLog(nullptr) or the destructor removes it.
  if (options.log) log_->Set(std::move(options.log), nullptr);
}

Env::~Env() {
  // The compute pool and timers stop first, then the side work runs out; the log is cleared last,
  // so handlers of that work can still write to it.
  compute_.reset();
  timers_.reset();
  side_.Shutdown();
  log_->Clear(nullptr, true);
}

Env& Env::Default() {
  static Env* env = new Env;
  return *env;
}

ComputePool& Env::compute() {
  // call_once makes one pool even for concurrent first callers; hardware_concurrency may return 0,
  // so the pool gets at least one thread.
  std::call_once(compute_made_, [this] {
    compute_ = std::make_unique<ComputePool>(std::max(1u, std::thread::hardware_concurrency()),
                                             start_thread_);
  });
  return *compute_;
}

void Env::RunAside(std::function<void()> work, TaskErrorHandler on_error) {
  std::string refusal;
  // A copy is kept because on_error is moved into Submit and is needed to report a refusal.
  TaskErrorHandler told = on_error;
  if (!side_.Submit(std::move(work), std::move(on_error), &refusal)) {
    told("it could not start: " + refusal);
  }
}

TaskErrorHandler Env::LogAs(std::string work) const {
  // The handler holds the sink itself, so after the env's Clear its lines go to standard error.
  return [sink = log_, work = std::move(work)](const std::string& what) {
    sink->Write(work + ": " + what);
  };
}

void Env::SetLog(std::function<void(const std::string&)> log, const void* owner) {
  log_->Set(std::move(log), owner);
}

void Env::ClearLog(const void* owner) {
  log_->Clear(owner, false);
}

void Env::Log(const std::string& line) const {
  log_->Write(line);
}

}  // namespace orva::platform

// The one way background work runs and reads the time. A program has one
// env (Env::Default()), given once to each owner of background work, and
// the code inside a call takes its call's (platform::CurrentEnv(),
// platform/concurrency/call_context.h). Each thread that works in the background is
// started by its env's thread starter (StartThread): the env's own timers
// (short actions at their times, which never block), its side threads
// (actions that may block on something outside the process: a driver's
// cancel, a connection's close) and its compute pool, which it owns and
// stops; and the threads of other owners that it does not own (the local
// server processes' watcher, a loader's worker thread, the watch of a
// release at a stop, the HTTP server's I/O threads, hand-over thread and
// workers), which their owners stop. Every deadline of background work is
// read on its env's clock.
//
// Outside the env's clock: the last-resort guard of a release at a stop
// (dataservice/stop_signals.h), which ends the process a few seconds after
// its plug-ins were killed on the steady clock, as it must end it whatever
// the env's clock does; and how the HTTP server shares its threads out (its
// hand-over's looks, its connections' own time-outs: platform/http/
// http_server.h), on the steady clock, as asio's timers are.
//
// Errors, one policy for every background thread: work is given with the
// error handler of its owner (TaskErrorHandler, platform/concurrency/worker_pool.h).
// What the work lets out is told to that handler on the work's thread; the
// handler logs it, naming what the work was for, and ends what the work
// held; the thread goes on to its next work. An owner with nothing to end
// gives LogAs(what the work is for), which only logs.
//
// Logs: each env has its own (EnvOptions::log), the program's env the
// program's log; a test's env logs where the test says, never into the
// process's.
//
// Tests make an Env of their own: with a manual clock
// (platform/concurrency/manual_clock_for_tests.h) they move time instead of waiting for
// it, and with a thread starter that fails they see what becomes of work
// when no thread can start.
//
// Threads: everything here may be called from any thread, the env's own
// included, except the destructor (not from the env's threads).
#ifndef ORVA_PLATFORM_CONCURRENCY_ENV_H_
#define ORVA_PLATFORM_CONCURRENCY_ENV_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/concurrency/compute_pool.h"
#include "platform/concurrency/timers.h"
#include "platform/concurrency/worker_pool.h"

namespace orva::platform {

struct EnvOptions {
  Clock* clock = nullptr;        // null: the steady clock; outlives the env
  ThreadStarter start_thread{};  // empty: std::thread
  // A side thread without work for this long ends.
  std::chrono::milliseconds side_idle_time = std::chrono::seconds(5);
  // Where the lines of what the env's work lets out go (LogAs, Log); empty:
  // standard error, until SetLog.
  std::function<void(const std::string& line)> log{};
};

class Env {
 public:
  // Starts the timers' thread: throws as the thread starter does when it
  // cannot.
  explicit Env(EnvOptions options = {});
  // Stops the timers (dropping actions not yet due), runs the side work
  // already given and joins the threads. Precondition: no batch of its
  // compute pool is left.
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The process's env on the steady clock. Never destroyed: a side thread
  // still blocked in a driver at exit must find it.
  static Env& Default();

  Clock& clock() const { return clock_; }
  Timers& timers() { return *timers_; }
  // The pool for the pieces of parallel work of this env's calls, one
  // thread per core, started at its first use.
  ComputePool& compute();
  // How this env's threads start (EnvOptions::start_thread, else
  // std::thread): for an owner's own threads and pools, so that a starter
  // that fails reaches them too. Throws as a ThreadStarter does.
  std::thread StartThread(std::function<void()> run) const { return start_thread_(std::move(run)); }
  const ThreadStarter& thread_starter() const { return start_thread_; }

  // Runs work on a side thread and returns at once: on an idle one, else on
  // one started for it, so that no work waits behind other work that
  // blocks. Their number is bounded by the callers' own (a cancel or a close
  // per connection at a time). When no thread can start the work waits for
  // the next one free; when none runs at all it is not run, and on_error is
  // told why (on the calling thread).
  void RunAside(std::function<void()> work, TaskErrorHandler on_error);

  // A handler that logs what work let out as "<work>: <what>" to this
  // env's log. It may outlive the env: its lines then go to standard error.
  TaskErrorHandler LogAs(std::string work) const;
  // This env's log, each env its own: the program sets its log on the
  // program's env (Default()) once at start; a test gives its env one
  // (EnvOptions::log). The line never holds a secret: the texts are the
  // exceptions' own. owner names who set it, for ClearLog.
  void SetLog(std::function<void(const std::string& line)> log, const void* owner = nullptr);
  // Lines go to standard error again if owner's log is still the one set,
  // once no line is being written to it: what outlives the owner (a side
  // thread ending after main has returned) never writes into it. The
  // destructor clears whatever log is set, the same way.
  void ClearLog(const void* owner);
  void Log(const std::string& line) const;

 private:
  struct LogSink;
  // First: the handlers of the work below may log until it has ended.
  const std::shared_ptr<LogSink> log_;
  Clock& clock_;
  const ThreadStarter start_thread_;
  std::unique_ptr<Timers> timers_;
  WorkerPool side_;
  std::once_flag compute_made_;
  std::unique_ptr<ComputePool> compute_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_ENV_H_

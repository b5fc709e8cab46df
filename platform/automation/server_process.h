// Internal: the processes of the local servers this process started. A
// watcher's thread reaps each the moment it ends, so that a server that dies
// between calls is no zombie until its creator calls it again; its exit
// status is kept for the error of that call.
#ifndef ORVA_PLATFORM_AUTOMATION_SERVER_PROCESS_H_
#define ORVA_PLATFORM_AUTOMATION_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/env.h"

namespace orva::automation::internal {

class ServerProcess;

// The live server processes and the thread that waits for their ends. The
// watcher owns its thread: it runs while a process is watched, ends when
// none is, and is stopped and joined by the destructor. The thread is
// started by the thread starter of the env of the call that adds the first
// process (platform::CurrentEnv()); when it cannot start, a server is
// reaped at its next call, and the next process added tries again. What a
// pass of its loop lets out (memory running out copying the list, say) is
// logged to that env's log (platform::Env::LogAs) and the loop goes on.
class ProcessWatcher {
 public:
  // The process's watcher, which every server started here is given to.
  static ProcessWatcher& OfProcess();

  // each_pass: tests; run at the start of each pass of the loop.
  explicit ProcessWatcher(std::function<void()> each_pass = {});
  ~ProcessWatcher();
  ProcessWatcher(const ProcessWatcher&) = delete;
  ProcessWatcher& operator=(const ProcessWatcher&) = delete;

  void Add(const std::shared_ptr<ServerProcess>& process);
  void Forget(const ServerProcess* process);
  std::vector<std::shared_ptr<ServerProcess>> Live();

 private:
  // Precondition: mu_ held.
  void StartThread();
  // Whether the loop goes on; when not, it is marked ended, and a thread
  // ending with nothing to watch is detached. Takes mu_.
  bool GoOn();
  void Run(const platform::TaskErrorHandler& on_error);
  // Waits for an end or a wake and reaps what has ended; false when an
  // ended process could not be reaped yet.
  bool WatchOnce();

  const std::function<void()> each_pass_;
  const int wake_fd_;
  std::mutex mu_;
  std::vector<std::shared_ptr<ServerProcess>> live_;
  bool running_ = false;  // a thread runs the loop
  bool stopping_ = false;
  std::thread thread_;
};

class ServerProcess {
 public:
  // Watches pid, a child this process has just started.
  static std::shared_ptr<ServerProcess> Watch(
      pid_t pid, ProcessWatcher& watcher = ProcessWatcher::OfProcess());

  // watcher outlives the process.
  ServerProcess(pid_t pid, ProcessWatcher& watcher);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits up to grace, on env's clock, for the process to end, kills it when
  // it has not by then, and returns how it ended: "exit code N", "signal N",
  // or "lost" when something else of this process reaped it.
  std::string AwaitEnd(std::chrono::milliseconds grace, platform::Env& env);
  // Sends sig to the process unless it has ended.
  void Signal(int sig);
  // Reaps the process when it has ended; true once it has.
  bool TryReap();
  // A descriptor readable once the process has ended; -1 when the system
  // gives none (the process is then reaped at its next call only).
  int pidfd() const { return pidfd_; }

 private:
  // Precondition: mu_ held.
  void MarkEnded(pid_t reaped, int status);
  void Forget();

  ProcessWatcher& watcher_;
  std::mutex mu_;
  std::condition_variable ended_cv_;
  const pid_t pid_;
  const int pidfd_;
  bool ended_ = false;
  int status_ = 0;
  bool lost_ = false;
};

}  // namespace orva::automation::internal

#endif  // ORVA_PLATFORM_AUTOMATION_SERVER_PROCESS_H_

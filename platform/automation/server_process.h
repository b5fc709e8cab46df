// Internal: the processes of the local servers this process started. One
// watcher thread reaps each the moment it ends, so that a server that dies
// between calls is no zombie until its creator calls it again; its exit
// status is kept for the error of that call.
#ifndef ORVA_PLATFORM_AUTOMATION_SERVER_PROCESS_H_
#define ORVA_PLATFORM_AUTOMATION_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace orva::automation::internal {

class ServerProcess {
 public:
  // Watches pid, a child this process has just started.
  static std::shared_ptr<ServerProcess> Watch(pid_t pid);

  explicit ServerProcess(pid_t pid);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits up to grace for the process to end, kills it when it has not by
  // then, and returns how it ended: "exit code N", "signal N", or "lost"
  // when something else of this process reaped it.
  std::string AwaitEnd(std::chrono::milliseconds grace);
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

#include "platform/automation/server_process.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/automation/create_object.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/handled_exception.h"
#include "platform/concurrency/wait_deadline.h"

namespace orva::automation::internal {
namespace {

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Through the system call: not every C library declares it for C++.
int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void Wake(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

ProcessWatcher& ProcessWatcher::OfProcess() {
  // Never destroyed: a server may be released by a thread still running at
  // exit. Its thread runs only while a server lives.
  static ProcessWatcher* watcher = new ProcessWatcher;
  return *watcher;
}

ProcessWatcher::ProcessWatcher(std::function<void()> each_pass)
    : each_pass_(std::move(each_pass)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProcessWatcher::~ProcessWatcher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    if (wake_fd_ >= 0) Wake(wake_fd_);
  }
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void ProcessWatcher::Add(const std::shared_ptr<ServerProcess>& process) {
  std::lock_guard<std::mutex> lock(mu_);
  live_.push_back(process);
  if (!running_ && wake_fd_ >= 0 && !stopping_) StartThread();
  Wake(wake_fd_);
}

void ProcessWatcher::Forget(const ServerProcess* process) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(live_, [process](const auto& p) { return p.get() == process; });
  if (live_.empty() && wake_fd_ >= 0) Wake(wake_fd_);  // the thread ends
}

std::vector<std::shared_ptr<ServerProcess>> ProcessWatcher::Live() {
  std::lock_guard<std::mutex> lock(mu_);
  return live_;
}

void ProcessWatcher::StartThread() {
  // The thread takes no signal: they are for the threads that wait for them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    platform::Env& env = platform::CurrentEnv();
    thread_ = env.StartThread(
        [this, on_error = env.LogAs("The watch of the local server processes")] { Run(on_error); });
    running_ = true;
  } catch (const std::system_error&) {
    // Without the thread a server is reaped at its next call; a later
    // server tries again.
  } catch (const std::bad_alloc&) {
    // As above.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

bool ProcessWatcher::GoOn() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stopping_ && !live_.empty()) return true;
  running_ = false;
  // Ending with nothing to watch, the thread lets go of itself: it touches
  // nothing more, and no owner is left to join it at exit. At a stop the
  // owner joins it.
  if (!stopping_) thread_.detach();
  return false;
}

void ProcessWatcher::Run(const platform::TaskErrorHandler& on_error) {
  while (GoOn()) {
    bool pause = false;
    platform::RunTellingError(
        [&] {
          if (each_pass_) each_pass_();
          pause = !WatchOnce();
        },
        [&](const std::string& what) {
          on_error(what);
          pause = true;
        });
    // A descriptor that reads as ended before the process can be reaped,
    // or a pass that keeps failing, must not spin this thread.
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ProcessWatcher::WatchOnce() {
  // The snapshot keeps each process, and so its descriptor, while polled.
  const std::vector<std::shared_ptr<ServerProcess>> processes = Live();
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
  for (const auto& p : processes) fds.push_back({p->pidfd(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), -1) < 0) return true;
  if (fds[0].revents != 0) {
    uint64_t count;
    while (read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  bool reaped_all = true;
  for (size_t i = 0; i < processes.size(); ++i) {
    if (fds[i + 1].revents != 0 && !processes[i]->TryReap()) reaped_all = false;
  }
  return reaped_all;
}

std::shared_ptr<ServerProcess> ServerProcess::Watch(pid_t pid, ProcessWatcher& watcher) {
  auto process = std::make_shared<ServerProcess>(pid, watcher);
  watcher.Add(process);
  return process;
}

ServerProcess::ServerProcess(pid_t pid, ProcessWatcher& watcher)
    : watcher_(watcher), pid_(pid), pidfd_(OpenPidfd(pid)) {}

ServerProcess::~ServerProcess() {
  if (pidfd_ >= 0) close(pidfd_);
}

void ServerProcess::MarkEnded(pid_t reaped, int status) {
  ended_ = true;
  lost_ = reaped != pid_;
  status_ = status;
}

void ServerProcess::Forget() {
  ended_cv_.notify_all();
  watcher_.Forget(this);
}

bool ServerProcess::TryReap() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!ended_) {
      int status = 0;
      pid_t r;
      while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
      }
      if (r == 0) return false;
      MarkEnded(r, status);
    }
  }
  Forget();
  return true;
}

void ServerProcess::Signal(int sig) {
  // Under the lock the process is not reaped, so its id is not yet another's.
  std::lock_guard<std::mutex> lock(mu_);
  if (!ended_) kill(pid_, sig);
}

std::string ServerProcess::AwaitEnd(std::chrono::milliseconds grace, platform::Env& env) {
  bool passed = false;  // under mu_
  // After passed, so ended before it, and outside mu_, which its action takes.
  platform::WaitDeadline deadline(env, grace, [this, &passed] {
    std::lock_guard<std::mutex> lock(mu_);
    passed = true;
    ended_cv_.notify_all();
  });
  auto pause = std::chrono::microseconds(200);
  // The watcher wakes the wait at the end, and the deadline at its time;
  // without the watcher, the checks find the end.
  while (!TryReap()) {
    bool over;
    {
      std::lock_guard<std::mutex> lock(mu_);
      over = passed;
    }
    if (over) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!ended_) {
          kill(pid_, SIGKILL);
          int status = 0;
          pid_t r;
          while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
          }
          MarkEnded(r, status);
        }
      }
      Forget();
      break;
    }
    std::unique_lock<std::mutex> lock(mu_);
    ended_cv_.wait_for(lock, pause, [&] { return ended_ || passed; });
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return lost_ ? "lost" : DescribeStatus(status_);
}

}  // namespace orva::automation::internal

namespace orva::automation {

void SignalServerProcesses(int sig) {
  for (const auto& process : internal::ProcessWatcher::OfProcess().Live()) process->Signal(sig);
}

}  // namespace orva::automation

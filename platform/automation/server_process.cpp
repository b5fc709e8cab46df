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
#include <system_error>
#include <thread>
#include <vector>

#include "platform/automation/create_object.h"

namespace orva::automation::internal {
namespace {

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// The live server processes, and the thread that waits for their ends.
class Watcher {
 public:
  Watcher() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void Add(const std::shared_ptr<ServerProcess>& process) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.push_back(process);
    if (!started_ && wake_fd_ >= 0) StartThread();
    Wake();
  }

  void Forget(const ServerProcess* process) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(live_, [process](const auto& p) { return p.get() == process; });
  }

  std::vector<std::shared_ptr<ServerProcess>> Live() {
    std::lock_guard<std::mutex> lock(mu_);
    return live_;
  }

 private:
  // Precondition: mu_ held.
  void StartThread() {
    // The thread takes no signal: they are for the threads that wait for them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // Without the thread a server is reaped at its next call; a later
      // server tries again.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void Wake() {
    const uint64_t one = 1;
    while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  [[noreturn]] void Run() {
    for (;;) {
      // The snapshot keeps each process, and so its descriptor, while polled.
      const std::vector<std::shared_ptr<ServerProcess>> processes = Live();
      std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
      for (const auto& p : processes) fds.push_back({p->pidfd(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        uint64_t count;
        while (read(wake_fd_, &count, sizeof count) < 0 && errno == EINTR) {
        }
      }
      bool unreaped = false;
      for (size_t i = 0; i < processes.size(); ++i) {
        if (fds[i + 1].revents != 0 && !processes[i]->TryReap()) unreaped = true;
      }
      // A descriptor that reads as ended before the process can be reaped
      // must not spin this thread.
      if (unreaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::mutex mu_;
  std::vector<std::shared_ptr<ServerProcess>> live_;
  const int wake_fd_;
  bool started_ = false;
};

// Through the system call: not every C library declares it for C++.
int OpenPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

Watcher& TheWatcher() {
  static Watcher* watcher = new Watcher;  // lives to process exit, as its thread does
  return *watcher;
}

}  // namespace

std::shared_ptr<ServerProcess> ServerProcess::Watch(pid_t pid) {
  auto process = std::make_shared<ServerProcess>(pid);
  TheWatcher().Add(process);
  return process;
}

ServerProcess::ServerProcess(pid_t pid) : pid_(pid), pidfd_(OpenPidfd(pid)) {}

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
  TheWatcher().Forget(this);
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

std::string ServerProcess::AwaitEnd(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  auto pause = std::chrono::microseconds(200);
  // The watcher wakes the wait at the end; without it, the checks find it.
  while (!TryReap()) {
    if (std::chrono::steady_clock::now() >= deadline) {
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
    ended_cv_.wait_for(lock, pause, [this] { return ended_; });
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  std::lock_guard<std::mutex> lock(mu_);
  return lost_ ? "lost" : DescribeStatus(status_);
}

}  // namespace orva::automation::internal

namespace orva::automation {

void SignalServerProcesses(int sig) {
  for (const auto& process : internal::TheWatcher().Live()) process->Signal(sig);
}

}  // namespace orva::automation

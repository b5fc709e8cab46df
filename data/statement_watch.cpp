#include "data/statement_watch.h"

#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/side_threads.h"

namespace orva::data {

namespace {

using Clock = std::chrono::steady_clock;

enum class Stage { kRunning, kCancelled, kGivenUp };

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Copies size bytes at address of this process; false when they are not
// mapped (the waiting thread has moved on).
bool ReadOwn(uint64_t address, void* to, size_t size) {
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The sockets thread tid of this process waits on in its system call now:
// a read, a receive, a poll or a select.
std::vector<int> SocketsWaitedOn(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  if (!std::getline(f, line)) return {};
  std::istringstream in(line);
  long nr = -1;
  if (!(in >> nr)) return {};  // "running"
  uint64_t args[6] = {};
  for (uint64_t& a : args) in >> std::hex >> a;
  std::vector<int> fds;
  switch (nr) {
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll: {
      const size_t n = std::min<uint64_t>(args[1], 16);
      std::vector<pollfd> polled(n);
      if (n > 0 && ReadOwn(args[0], polled.data(), n * sizeof(pollfd))) {
        for (const pollfd& p : polled) fds.push_back(p.fd);
      }
      break;
    }
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6: {
      fd_set set;
      FD_ZERO(&set);
      const int n = static_cast<int>(std::min<uint64_t>(args[0], FD_SETSIZE));
      if (args[1] != 0 && ReadOwn(args[1], &set, sizeof set)) {
        for (int fd = 0; fd < n; ++fd) {
          if (FD_ISSET(fd, &set)) fds.push_back(fd);
        }
      }
      break;
    }
    case SYS_read:
    case SYS_readv:
    case SYS_recvfrom:
    case SYS_recvmsg:
      fds.push_back(static_cast<int>(args[0]));
      break;
    default:
      break;
  }
  std::vector<int> sockets;
  for (int fd : fds) {
    if (fd >= 0 && IsSocket(fd)) sockets.push_back(fd);
  }
  return sockets;
}

using Due = std::multimap<Clock::time_point, std::weak_ptr<StatementWatch::State>>;

}  // namespace

struct StatementWatch::State {
  State(std::shared_ptr<Connection> c, int seconds)
      : connection(std::move(c)), timeout_seconds(seconds), tid(static_cast<pid_t>(gettid())) {}

  const std::shared_ptr<Connection> connection;
  const int timeout_seconds;
  const pid_t tid;  // the thread that runs the statement
  std::mutex mu;
  Stage stage = Stage::kRunning;  // guarded by mu
  bool returned = false;          // guarded by mu
  // Its next deadline among the watch thread's, guarded by that one's lock.
  Due::iterator due;
  bool queued = false;

  // On a side thread, kGiveUpAfter past the time-out: the statement's thread
  // still waits in the driver, so the link it waits on is closed. Under mu,
  // so that the thread cannot have left the statement meanwhile.
  void GiveUp() {
    std::lock_guard<std::mutex> lock(mu);
    if (returned) return;
    stage = Stage::kGivenUp;
    connection->GiveUp();
    // The descriptor stays the driver's: shut down, not closed, it cannot
    // be reused under it.
    for (int fd : SocketsWaitedOn(tid)) shutdown(fd, SHUT_RDWR);
  }
};

namespace {

// The deadlines of the watched statements, kept by one thread.
class WatchThread {
 public:
  static WatchThread& Get() {
    static WatchThread* watch = new WatchThread;  // never destroyed: see Loop
    return *watch;
  }

  void Add(const std::shared_ptr<StatementWatch::State>& s) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) {
      std::thread([this] { Loop(); }).detach();
      started_ = true;
    }
    Queue(s, Clock::now() + std::chrono::seconds(s->timeout_seconds));
    cv_.notify_one();
  }

  // The statement returned: its deadline goes.
  void Remove(StatementWatch::State& s) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!s.queued) return;
    due_.erase(s.due);
    s.queued = false;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      const Clock::time_point at = first->first;  // the entry may go meanwhile
      if (Clock::now() < at) {
        cv_.wait_until(lock, at);
        continue;
      }
      std::shared_ptr<StatementWatch::State> s = first->second.lock();
      due_.erase(first);
      if (!s) continue;
      s->queued = false;
      if (!Advance(s)) continue;
      Queue(s, Clock::now() + StatementWatch::kGiveUpAfter);
    }
  }

  // At a deadline of s: the cancel, or the giving up, started aside; true
  // when another deadline follows.
  static bool Advance(const std::shared_ptr<StatementWatch::State>& s) {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->returned) return false;
    if (s->stage == Stage::kRunning) {
      s->stage = Stage::kCancelled;
      platform::RunAside([s] {
        {
          std::lock_guard<std::mutex> guard(s->mu);
          if (s->returned) return;
        }
        // Outside the lock: a cancel may wait as long as the server does.
        s->connection->Cancel();
      });
      return true;
    }
    platform::RunAside([s] { s->GiveUp(); });
    return false;
  }

  // Precondition: mu_ held.
  void Queue(const std::shared_ptr<StatementWatch::State>& s, Clock::time_point at) {
    s->due = due_.emplace(at, s);
    s->queued = true;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  Due due_;
};

}  // namespace

StatementWatch::StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds) {
  if (timeout_seconds <= 0 || !connection) return;
  state_ = std::make_shared<State>(std::move(connection), timeout_seconds);
  WatchThread::Get().Add(state_);
}

StatementWatch::~StatementWatch() {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->returned = true;
  }
  WatchThread::Get().Remove(*state_);
}

void StatementWatch::RaiseIfEnded(const std::string& driver_message) const {
  if (!state_) return;
  Stage stage;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    stage = state_->stage;
  }
  if (stage == Stage::kRunning) return;
  const std::string& name = state_->connection->DataName();
  const std::string on = name.empty() ? "The statement" : "The statement on \"" + name + "\"";
  const std::string limit =
      "its command time-out of " + std::to_string(state_->timeout_seconds) + " seconds";
  if (stage == Stage::kCancelled) {
    throw EDatabaseError(on + " was cancelled at " + limit + ": " + driver_message);
  }
  throw EDatabaseError(on + " did not end within " + limit + ", nor when cancelled: the " +
                           "connection was given up",
                       "HYT00", true);
}

bool LinkAnswers(const std::shared_ptr<Connection>& connection) {
  try {
    RunWatched(connection, kPingSeconds, [&] { connection->Ping(); });
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

}  // namespace orva::data

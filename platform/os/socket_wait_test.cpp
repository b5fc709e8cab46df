#include "platform/os/socket_wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::PollUntil;

// A socket pair; both ends closed at the end.
struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~Pair() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  int fd[2] = {-1, -1};
};

// A thread making one waiting call; joined at the end.
class Waiter {
 public:
  explicit Waiter(std::function<long()> wait)
      : thread_([this, wait = std::move(wait)] {
          tid_ = static_cast<pid_t>(gettid());
          result_ = wait();
          done_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  // Its id once it waits in a system call.
  pid_t WaitingTid() const {
    PollUntil([&] { return tid_ != 0 && !SocketWait::Of(tid_).empty(); }, 10s);
    return tid_;
  }
  bool Done() const { return done_; }
  long Result() const { return result_; }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<long> result_{-2};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A wait on a socket in each kind of call ends when the wait is ended: the
// call returns as from a peer that cut the link.
TEST(SocketWaitTest, EndsAWaitOnASocketInEachKindOfCall) {
  struct Case {
    std::string name;
    std::function<long(int)> wait;
  } cases[] = {
      {"recv",
       [](int fd) {
         char c;
         return static_cast<long>(recv(fd, &c, 1, 0));
       }},
      {"read",
       [](int fd) {
         char c;
         return static_cast<long>(read(fd, &c, 1));
       }},
      {"poll",
       [](int fd) {
         pollfd p{fd, POLLIN, 0};
         poll(&p, 1, -1);
         return static_cast<long>((p.revents & (POLLIN | POLLHUP)) != 0 ? 0 : -1);
       }},
      {"select",
       [](int fd) {
         fd_set set;
         FD_ZERO(&set);
         FD_SET(fd, &set);
         return static_cast<long>(select(fd + 1, &set, nullptr, nullptr, nullptr) == 1 ? 0 : -1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    Waiter waiter([&] { return c.wait(pair.fd[0]); });
    const pid_t tid = waiter.WaitingTid();
    const SocketWait seen = SocketWait::Of(tid);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.EndFor(tid), 1);
    EXPECT_TRUE(PollUntil([&] { return waiter.Done(); }, 30s));
    EXPECT_EQ(waiter.Result(), 0);
  }
}

// The thread's descriptor number was closed and taken by another socket
// while the thread still waits on the old one: the other socket is not
// touched, and the wait is not ended.
TEST(SocketWaitTest, LeavesAnotherSocketThatTookTheNumber) {
  Pair stalled;
  Pair other;
  const int number = stalled.fd[0];
  Waiter waiter([&] {
    char c;
    return static_cast<long>(recv(number, &c, 1, 0));
  });
  const pid_t tid = waiter.WaitingTid();
  const SocketWait seen = SocketWait::Of(tid);
  ASSERT_FALSE(seen.empty());
  // The waiting call keeps the old socket; the number now stands for the
  // other pair's end.
  ASSERT_EQ(dup2(other.fd[0], number), number);
  EXPECT_EQ(seen.EndFor(tid), 0);
  ASSERT_EQ(send(other.fd[1], "x", 1, 0), 1);
  char c = 0;
  EXPECT_EQ(recv(number, &c, 1, MSG_DONTWAIT), 1) << "the other socket was cut";
  EXPECT_FALSE(waiter.Done());
  close(stalled.fd[1]);  // the old socket's peer ends the wait
  stalled.fd[1] = -1;
  EXPECT_TRUE(PollUntil([&] { return waiter.Done(); }, 30s));
}

// A wait on no socket (a sleep, a pipe) has nothing to end.
TEST(SocketWaitTest, FindsNothingToEndInAWaitOnNoSocket) {
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  std::atomic<pid_t> tid{0};
  std::thread reader([&] {
    tid = static_cast<pid_t>(gettid());
    char c;
    (void)!read(pipe_fd[0], &c, 1);
  });
  ASSERT_TRUE(PollUntil([&] { return tid != 0; }, 10s));
  // Whether it has reached its read or not, it waits on no socket.
  const SocketWait seen = SocketWait::Of(tid);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(seen.EndFor(tid), 0);
  ASSERT_EQ(write(pipe_fd[1], "x", 1), 1);
  reader.join();
  close(pipe_fd[0]);
  close(pipe_fd[1]);
}

}  // namespace
}  // namespace orva::platform

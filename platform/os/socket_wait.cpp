#include "platform/os/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace orva::platform {
namespace {

// Copies size bytes at address of this process; false when they are not
// mapped (the waiting thread has moved on).
bool ReadOwn(uint64_t address, void* to, size_t size) {
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The line of thread tid's system call now ("running" or its number and
// arguments).
std::string SyscallLine(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  std::getline(f, line);
  return line;
}

// The descriptor numbers a system call line waits on.
std::vector<int> NumbersWaitedOn(const std::string& line) {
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
      fd_set read_set, write_set;
      FD_ZERO(&read_set);
      FD_ZERO(&write_set);
      const int n = static_cast<int>(std::min<uint64_t>(args[0], FD_SETSIZE));
      if (args[1] != 0) ReadOwn(args[1], &read_set, sizeof read_set);
      if (args[2] != 0) ReadOwn(args[2], &write_set, sizeof write_set);
      for (int fd = 0; fd < n; ++fd) {
        if (FD_ISSET(fd, &read_set) || FD_ISSET(fd, &write_set)) fds.push_back(fd);
      }
      break;
    }
    case SYS_read:
    case SYS_readv:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_write:
    case SYS_writev:
    case SYS_sendto:
    case SYS_sendmsg:
      if (args[0] <= INT_MAX) fds.push_back(static_cast<int>(args[0]));
      break;
    default:
      break;
  }
  return fds;
}

// The identity of the socket at descriptor number fd now; none when it is
// no socket. Read from its link in /proc, which uses no descriptor.
std::optional<uint64_t> SocketIdentity(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  char target[64];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  const std::string text(target, static_cast<size_t>(n));
  const std::string head = "socket:[";
  if (text.compare(0, head.size(), head) != 0 || text.back() != ']') return std::nullopt;
  try {
    return std::stoull(text.substr(head.size(), text.size() - head.size() - 1));
  } catch (...) {
    return std::nullopt;  // not the form the kernel writes: no socket of ours
  }
}

}  // namespace

SocketWait SocketWait::Of(pid_t tid) {
  SocketWait wait;
  const std::string line = SyscallLine(tid);
  for (int fd : NumbersWaitedOn(line)) {
    if (fd < 0) continue;
    if (std::optional<uint64_t> id = SocketIdentity(fd)) wait.sockets_.push_back({fd, *id});
  }
  // The thread must still be in the same call: else a number read may have
  // gone to another socket meanwhile.
  if (SyscallLine(tid) != line) wait.sockets_.clear();
  return wait;
}

int SocketWait::EndFor(pid_t tid) const {
  if (sockets_.empty()) return 0;
  const std::vector<int> now = NumbersWaitedOn(SyscallLine(tid));
  int ended = 0;
  for (const Socket& s : sockets_) {
    if (std::find(now.begin(), now.end(), s.number) == now.end()) continue;
    // The duplicate holds whatever the number stands for now, so that it
    // cannot change between the check and the shutdown. Raw system calls:
    // the number is the driver's, which may close it at any time, and a
    // sanitizer's model of descriptors would take that for a race on it;
    // the identity check is what makes it harmless.
    const long held = syscall(SYS_fcntl, s.number, F_DUPFD_CLOEXEC, 0);
    if (held < 0) continue;
    const int dup = static_cast<int>(held);
    if (SocketIdentity(dup) == s.identity && syscall(SYS_shutdown, dup, SHUT_RDWR) == 0) ++ended;
    syscall(SYS_close, dup);
  }
  return ended;
}

}  // namespace orva::platform

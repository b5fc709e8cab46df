// Ending another thread's wait on a socket that no longer answers (a
// driver's call on a stalled server), touching no other descriptor.
//
// What it can end: a wait of a thread of this process in read, readv,
// recvfrom, recvmsg, write, writev, sendto, sendmsg, poll, ppoll, select or
// pselect6 on a socket, seen at two looks (Of, then EndFor). The socket is
// shut down, not closed: the descriptor stays its owner's, and the owner's
// call returns as from a link the peer cut.
//
// What it cannot end: a wait on anything but a socket (a sleep, a lock, a
// pipe, a file, epoll), a thread that is running, or a socket the thread did
// not wait on at both looks. A number its owner closed and that another
// socket took meanwhile is never touched: each is held by a duplicate and
// checked against the socket's identity before it is shut down.
#ifndef ORVA_PLATFORM_OS_SOCKET_WAIT_H_
#define ORVA_PLATFORM_OS_SOCKET_WAIT_H_

#include <sys/types.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace orva::platform {

class SocketWait {
 public:
  // The sockets thread tid of this process waits on now; empty when it
  // waits on none (or runs).
  static SocketWait Of(pid_t tid);

  bool empty() const { return sockets_.empty(); }

  // Shuts down each socket of this wait that thread tid still waits on; how
  // many it shut down.
  int EndFor(pid_t tid) const;

 private:
  struct Socket {
    int number;
    uint64_t identity;  // its inode: unique among the process's sockets
  };
  std::vector<Socket> sockets_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_SOCKET_WAIT_H_

// Threads of their own for actions that may block on something outside the
// process (a driver's cancel waiting for its server, a connection's close,
// a disk): a thread that serves others (an I/O thread, a timer, a pool
// under its lock) hands such an action here and goes on, and an action that
// blocks holds only its own thread.
#ifndef ORVA_PLATFORM_SIDE_THREADS_H_
#define ORVA_PLATFORM_SIDE_THREADS_H_

#include <cstddef>
#include <functional>

namespace orva::platform {

// The most side threads at once; further actions wait, in order, for one of
// them to come free.
inline constexpr size_t kMaxSideThreads = 64;

// Runs action on a side thread and returns at once, from any thread. Threads
// start as needed and end after a while without work; one that cannot start
// leaves the action queued for the next one that can. What an action raises
// is dropped: actions report their failures themselves.
void RunAside(std::function<void()> action);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_SIDE_THREADS_H_

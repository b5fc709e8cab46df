// Threads of their own for actions that may block on something outside the
// process (a driver's cancel waiting for its server, a connection's close):
// a thread that serves others (an I/O thread, the timers, a pool under its
// lock) hands such an action here and goes on, and an action that blocks
// holds only its own thread. Actions that must run whatever a server does
// (a deadline, a wake-up, giving a link up) run on the timers
// (platform/timers.h) instead, never behind one of these.
#ifndef ORVA_PLATFORM_SIDE_THREADS_H_
#define ORVA_PLATFORM_SIDE_THREADS_H_

#include <functional>

namespace orva::platform {

// Runs action on a side thread and returns at once, from any thread: on an
// idle one, else on one started for it, so that no action waits behind
// another that blocks. Their number is bounded by the callers' own: a cancel
// or a close per connection at a time. Threads end after a while without
// work; when none can start the action waits for the next one free. What an
// action raises is dropped: actions report their failures themselves.
void RunAside(std::function<void()> action);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_SIDE_THREADS_H_

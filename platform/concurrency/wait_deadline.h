// The end of a bounded wait, on an env's clock: an action run once on the
// env's timers (platform/concurrency/env.h) when the wait's time has passed, unless the
// wait ended first. The action marks the wait as over and wakes it (writes a
// descriptor its poll watches, notifies its condition); it never blocks.
// Waits that read their bound from here move with a test's manual clock.
//
// Threads: made and destroyed on the waiting thread, never on the env's
// timers' thread (its destructor waits on the timers, Timers::CancelAndWait).
#ifndef ORVA_PLATFORM_CONCURRENCY_WAIT_DEADLINE_H_
#define ORVA_PLATFORM_CONCURRENCY_WAIT_DEADLINE_H_

#include <chrono>
#include <functional>

#include "platform/concurrency/env.h"

namespace orva::platform {

class WaitDeadline {
 public:
  // Runs at_deadline on env's timers once wait has passed on env's clock.
  WaitDeadline(Env& env, std::chrono::milliseconds wait, std::function<void()> at_deadline);
  // Once it returns, at_deadline is not running and will not run: what it
  // touches may go. Call it without a lock at_deadline takes.
  ~WaitDeadline();
  WaitDeadline(const WaitDeadline&) = delete;
  WaitDeadline& operator=(const WaitDeadline&) = delete;

 private:
  Timers& timers_;
  Timers::Id id_ = 0;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_WAIT_DEADLINE_H_

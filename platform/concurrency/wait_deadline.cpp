/*
 * Arms an action on the env's timers when made, and on destruction cancels it or waits out a run
 * already started.
 */
#include "platform/concurrency/wait_deadline.h"

#include <utility>

namespace orva::platform {

WaitDeadline::WaitDeadline(Env& env, std::chrono::milliseconds wait,
                           std::function<void()> at_deadline)
    : timers_(env.timers()) {
  id_ = timers_.After(wait, std::move(at_deadline), env.LogAs("The end of a bounded wait"));
}

WaitDeadline::~WaitDeadline() {
  // Called on the timers' own thread, this throws std::logic_error instead of waiting.
  timers_.CancelAndWait(id_);
}

}  // namespace orva::platform

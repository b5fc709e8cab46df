/*
 * Runs at_deadline once on env's timers when wait elapses, unless the WaitDeadline is destroyed
 * first. A State shared with the timer closure lets the destructor cancel, then block until a run
 * already begun has ended.
 */
#include "platform/wait_deadline.h"

#include <utility>

namespace orva::platform {

WaitDeadline::WaitDeadline(Env& env, std::chrono::milliseconds wait,
                           std::function<void()> at_deadline)
    : timers_(env.timers()), state_(std::make_shared<State>()) {
  id_ = timers_.After(
      wait,
      [state = state_, at_deadline = std::move(at_deadline)] {
        {
          std::lock_guard<std::mutex> lock(state->mu);
          if (state->over) return;
          state->running = true;
        }
        // Clears running and wakes the destructor even when at_deadline throws.
        struct Done {
          State& state;
          ~Done() {
            std::lock_guard<std::mutex> lock(state.mu);
            state.running = false;
            state.cv.notify_all();
          }
        } done{*state};
        at_deadline();
      },
      Env::LogAs("The end of a bounded wait"));
}

WaitDeadline::~WaitDeadline() {
  timers_.Cancel(id_);
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->over = true;
  state_->cv.wait(lock, [this] { return !state_->running; });
}

}  // namespace orva::platform

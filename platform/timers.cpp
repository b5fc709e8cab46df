/*
 * Runs timed actions on one thread per Timers object, on a steady or a supplied clock. At and
 * Cancel change two maps under mu_: due_ orders entries by (time, id) and when_ finds an entry's
 * time by its id. Loop sleeps until the earliest entry is due, removes it from both maps and runs
 * it with the lock released. A clock that does not move by itself wakes the loop through a watch.
 */
#include "platform/timers.h"

#include <stdexcept>

#include "platform/handled_exception.h"

namespace orva::platform {
namespace {

class Steady : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

Clock& SteadyClock() {
  // Created once and never deleted, so the clock stays valid even for Timers still alive during
  // static destruction.
  static Steady* clock = new Steady;
  return *clock;
}

Timers::Timers(Clock& clock) : clock_(clock) {
  // A clock like this cannot be slept on, so each of its moves sets moved_ and wakes Loop to
  // compare Now again.
  if (!clock_.MovesByItself()) {
    watch_id_ = clock_.Watch([this] {
      {
        std::lock_guard<std::mutex> lock(mu_);
        moved_ = true;
      }
      cv_.notify_all();
    });
  }
  // The thread starts last, after the watch is set, so Loop sees every member ready.
  thread_ = std::thread([this] { Loop(); });
}

Timers::~Timers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  // The watch is removed after the join, and mu_ and cv_ still exist for a watch call that arrives
  // in the meantime.
  if (watch_id_ != 0) clock_.Unwatch(watch_id_);
}

Timers::Id Timers::At(Clock::TimePoint at, std::function<void()> action,
                      TaskErrorHandler on_error) {
  if (!on_error) throw std::invalid_argument("a timer's action needs its error handler");
  Id id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_id_++;
    // Ids grow by one, so actions given for the same time run in the order given.
    due_.emplace(std::make_pair(at, id), Action{std::move(action), std::move(on_error)});
    when_.emplace(id, at);
  }
  cv_.notify_all();
  return id;
}

bool Timers::Cancel(Id id) {
  // Declared before the lock, so it is destroyed after the lock is released.
  Action dropped;  // what it holds is freed outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  auto it = when_.find(id);
  if (it == when_.end()) return false;
  auto entry = due_.find(std::make_pair(it->second, id));
  dropped = std::move(entry->second);
  due_.erase(entry);
  when_.erase(it);
  return true;
}

void Timers::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const Clock::TimePoint at = due_.begin()->first.first;
    if (clock_.Now() < at) {
      if (clock_.MovesByItself()) {
        cv_.wait_until(lock, at);
      } else {
        // Also wakes when an earlier entry arrives, so that entry is not held back until at.
        cv_.wait(lock, [&] {
          return moved_ || stopping_ || due_.empty() || due_.begin()->first.first < at;
        });
        moved_ = false;
      }
      continue;
    }
    auto first = due_.begin();
    Action action = std::move(first->second);
    when_.erase(first->first.second);
    due_.erase(first);
    // Unlocked while the action runs, so the action may call At or Cancel on these timers.
    lock.unlock();
    RunTellingError(action.run, action.on_error);
    action = {};  // what it holds is freed outside the lock
    lock.lock();
  }
}

}  // namespace orva::platform

#include "platform/concurrency/timers.h"

#include <algorithm>
#include <stdexcept>

#include "platform/concurrency/handled_exception.h"

namespace orva::platform {
namespace {

class Steady : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

Clock& SteadyClock() {
  static Steady* clock = new Steady;
  return *clock;
}

Timers::Timers(Clock& clock, const ThreadStarter& start_thread) : clock_(clock) {
  // A clock that is moved (a test's, also one that moves by itself besides)
  // tells the thread to read the time again.
  watch_id_ = clock_.Watch([this] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      moved_ = true;
    }
    cv_.notify_all();
  });
  try {
    thread_ = start_thread ? start_thread([this] { Loop(); }) : std::thread([this] { Loop(); });
  } catch (...) {
    if (watch_id_ != 0) clock_.Unwatch(watch_id_);
    throw;
  }
}

Timers::~Timers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  if (watch_id_ != 0) clock_.Unwatch(watch_id_);
}

Timers::Id Timers::At(Clock::TimePoint at, std::function<void()> action,
                      TaskErrorHandler on_error) {
  if (!on_error) throw std::invalid_argument("a timer's action needs its error handler");
  Id id;
  bool first;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = next_id_++;
    const auto it =
        due_.emplace(std::make_pair(at, id), Action{std::move(action), std::move(on_error)});
    when_.emplace(id, at);
    first = it == due_.begin();
  }
  // The thread waits for the earliest action only: one due later than that
  // needs no wake-up (most deadlines are set and dropped long before they
  // fall due).
  if (first) cv_.notify_all();
  return id;
}

bool Timers::Drop(Id id, Action& dropped) {
  auto it = when_.find(id);
  if (it == when_.end()) return false;
  auto entry = due_.find(std::make_pair(it->second, id));
  dropped = std::move(entry->second);
  due_.erase(entry);
  when_.erase(it);
  return true;
}

bool Timers::Cancel(Id id) {
  Action dropped;  // what it holds is freed outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  return Drop(id, dropped);
}

bool Timers::CancelAndWait(Id id) {
  if (std::this_thread::get_id() == thread_.get_id())
    throw std::logic_error("an action on the timers cannot wait for one of them");
  Action dropped;  // what it holds is freed outside the lock
  std::unique_lock<std::mutex> lock(mu_);
  if (Drop(id, dropped)) return true;
  ended_.wait(lock, [&] { return id == 0 || running_ != id; });
  return false;
}

void Timers::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (due_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const Clock::TimePoint at = due_.begin()->first.first;
    const Clock::TimePoint now = clock_.Now();
    if (now < at) {
      if (clock_.MovesByItself()) {
        // For as long as the clock's time takes to reach at, not until the
        // steady clock reads at: a moved clock is ahead of it.
        cv_.wait_for(lock, std::min<Clock::TimePoint::duration>(at - now, std::chrono::hours(1)));
        moved_ = false;
      } else {
        cv_.wait(lock, [&] {
          return moved_ || stopping_ || due_.empty() || due_.begin()->first.first < at;
        });
        moved_ = false;
      }
      continue;
    }
    auto first = due_.begin();
    Action action = std::move(first->second);
    running_ = first->first.second;
    when_.erase(first->first.second);
    due_.erase(first);
    lock.unlock();
    RunTellingError(action.run, action.on_error);
    action = {};  // what it holds is freed outside the lock
    lock.lock();
    running_ = 0;
    ended_.notify_all();
  }
}

}  // namespace orva::platform

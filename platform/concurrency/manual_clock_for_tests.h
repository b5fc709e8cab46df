// Tests: clocks the test moves, for timers and the work that reads its
// deadlines from them. ManualClock moves only when the test moves it;
// JumpClock is the steady clock, which the test can also move forward at
// once (for work that needs real time-outs beside the time it skips).
#ifndef ORVA_PLATFORM_CONCURRENCY_MANUAL_CLOCK_FOR_TESTS_H_
#define ORVA_PLATFORM_CONCURRENCY_MANUAL_CLOCK_FOR_TESTS_H_

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/concurrency/timers.h"

namespace orva::platform::testing {

// A clock the test moves, which tells its watchers each time.
class MovedClock : public Clock {
 public:
  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return Base() + offset_;
  }
  uint64_t Watch(std::function<void()> moved) override {
    std::lock_guard<std::mutex> lock(mu_);
    watchers_.emplace(next_id_, std::move(moved));
    return next_id_++;
  }
  void Unwatch(uint64_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    watchers_.erase(id);
  }

 protected:
  // The time before any move.
  virtual TimePoint Base() const = 0;

  void Move(TimePoint::duration by) {
    std::map<uint64_t, std::function<void()>> watchers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      offset_ += by;
      watchers = watchers_;
    }
    for (auto& [id, moved] : watchers) moved();
  }

 private:
  mutable std::mutex mu_;
  TimePoint::duration offset_{};
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::function<void()>> watchers_;
};

class ManualClock : public MovedClock {
 public:
  bool MovesByItself() const override { return false; }
  void Advance(TimePoint::duration by) { Move(by); }

 private:
  TimePoint Base() const override { return TimePoint(std::chrono::hours(1)); }
};

class JumpClock : public MovedClock {
 public:
  // Moves the clock forward by d at once; timers on it read their deadlines
  // again.
  void Jump(TimePoint::duration d) { Move(d); }

 private:
  TimePoint Base() const override { return std::chrono::steady_clock::now(); }
};

// Whether timers ran every action due by their clock's now within 30
// seconds; for a test that moved the clock and looks at what those did.
inline bool RunDue(Timers& timers) {
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  // Given last for the time: it runs after every action due by then.
  timers.At(
      timers.clock().Now(), [ran] { ran->set_value(); }, [](const std::string&) {});
  return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_CONCURRENCY_MANUAL_CLOCK_FOR_TESTS_H_

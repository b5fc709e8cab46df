// Tests: a clock that moves only when the test moves it, for timers and the
// work that reads its deadlines from them.
#ifndef ORVA_PLATFORM_MANUAL_CLOCK_FOR_TESTS_H_
#define ORVA_PLATFORM_MANUAL_CLOCK_FOR_TESTS_H_

#include <functional>
#include <map>
#include <mutex>

#include "platform/timers.h"

namespace orva::platform::testing {

class ManualClock : public Clock {
 public:
  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  bool MovesByItself() const override { return false; }
  uint64_t Watch(std::function<void()> moved) override {
    std::lock_guard<std::mutex> lock(mu_);
    watchers_.emplace(next_id_, std::move(moved));
    return next_id_++;
  }
  void Unwatch(uint64_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    watchers_.erase(id);
  }

  void Advance(TimePoint::duration by) {
    std::map<uint64_t, std::function<void()>> watchers;
    {
      std::lock_guard<std::mutex> lock(mu_);
      now_ += by;
      watchers = watchers_;
    }
    for (auto& [id, moved] : watchers) moved();
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_{std::chrono::hours(1)};
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::function<void()>> watchers_;
};

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_MANUAL_CLOCK_FOR_TESTS_H_

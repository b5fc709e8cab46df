#include "platform/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/manual_clock_for_tests.h"
#include "platform/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::PollUntil;

class Ran {
 public:
  std::function<void()> Adding(std::string what) {
    return [this, what] {
      std::lock_guard<std::mutex> lock(mu_);
      ran_.push_back(what);
    };
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return ran_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> ran_;
};

// Actions run once the clock reaches their times, in the order of their
// times, and those given for one time in the order given; a cancelled one
// never runs, and one that raises leaves the timers going on.
TEST(TimersTest, ActionsRunAtTheirTimesOnTheClockGiven) {
  ManualClock clock;
  Ran ran;
  Timers timers(clock);
  timers.After(2s, ran.Adding("b"));
  timers.After(1s, ran.Adding("a"));
  const Timers::Id dropped = timers.After(1s, ran.Adding("never"));
  timers.After(2s, ran.Adding("c"));
  timers.After(1s, [] { throw std::runtime_error("dropped"); });
  EXPECT_TRUE(timers.Cancel(dropped));
  EXPECT_FALSE(timers.Cancel(dropped));
  timers.Soon(ran.Adding("now"));
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 1; }, 30s));
  clock.Advance(1500ms);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 2; }, 30s));
  EXPECT_EQ(ran.Get(), (std::vector<std::string>{"now", "a"}));
  clock.Advance(500ms);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 4; }, 30s));
  EXPECT_EQ(ran.Get(), (std::vector<std::string>{"now", "a", "b", "c"}));
}

// An action may set the next one; actions not yet due when the timers stop
// are dropped.
TEST(TimersTest, AnActionSetsTheNextAndAStopDropsWhatIsNotDue) {
  ManualClock clock;
  std::atomic<int> runs{0};
  {
    Timers timers(clock);
    std::function<void()> again = [&] {
      if (++runs < 3) timers.After(1s, again);
    };
    timers.Soon(again);
    ASSERT_TRUE(PollUntil([&] { return runs == 1; }, 30s));
    clock.Advance(1s);
    ASSERT_TRUE(PollUntil([&] { return runs == 2; }, 30s));
    timers.After(1h, [&] { runs = 100; });
  }
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace orva::platform

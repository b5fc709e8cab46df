#include "platform/concurrency/timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::JumpClock;
using testing::ManualClock;
using testing::PollUntil;
using testing::RunDue;

void Unexpected(const std::string& what) {
  ADD_FAILURE() << "an action raised " << what;
}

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
// never runs, and what one raises (memory run out included) is told to its
// handler while the timers go on.
TEST(TimersTest, ActionsRunAtTheirTimesOnTheClockGiven) {
  ManualClock clock;
  Ran ran;
  Timers timers(clock);
  const auto told = [&](std::string whose) {
    return [&ran, whose](const std::string& what) { ran.Adding(whose + ": " + what)(); };
  };
  timers.After(2s, ran.Adding("b"), told("b"));
  timers.After(1s, ran.Adding("a"), told("a"));
  const Timers::Id dropped = timers.After(1s, ran.Adding("never"), told("never"));
  timers.After(
      1s, [] { throw std::bad_alloc(); }, told("raiser"));
  timers.After(2s, ran.Adding("c"), told("c"));
  EXPECT_TRUE(timers.Cancel(dropped));
  EXPECT_FALSE(timers.Cancel(dropped));
  EXPECT_THROW(timers.Soon(ran.Adding("unhandled"), nullptr), std::invalid_argument);
  timers.Soon(ran.Adding("now"), told("now"));
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 1; }, 30s));
  clock.Advance(1500ms);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 3; }, 30s));
  EXPECT_EQ(ran.Get(), (std::vector<std::string>{"now", "a", "raiser: std::bad_alloc"}));
  clock.Advance(500ms);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 5; }, 30s));
  EXPECT_EQ(ran.Get(), (std::vector<std::string>{"now", "a", "raiser: std::bad_alloc", "b", "c"}));
}

// An action may set the next one; actions not yet due when the timers stop
// are dropped.
TEST(TimersTest, AnActionSetsTheNextAndAStopDropsWhatIsNotDue) {
  ManualClock clock;
  std::atomic<int> runs{0};
  {
    Timers timers(clock);
    std::function<void()> again = [&] {
      if (++runs < 3) timers.After(1s, again, Unexpected);
    };
    timers.Soon(again, Unexpected);
    ASSERT_TRUE(PollUntil([&] { return runs == 1; }, 30s));
    clock.Advance(1s);
    ASSERT_TRUE(PollUntil([&] { return runs == 2; }, 30s));
    timers.After(
        1h, [&] { runs = 100; }, Unexpected);
  }
  EXPECT_EQ(runs, 2);
}

// A clock that moves by itself and also jumps: an action runs once a jump
// takes the clock past its time, and one given after the jump runs at its
// time on the moved clock, not when the steady clock reaches it.
TEST(TimersTest, AJumpOfAClockThatMovesByItselfRunsWhatItPasses) {
  JumpClock clock;
  Ran ran;
  Timers timers(clock);
  timers.After(1h, ran.Adding("an hour on"), Unexpected);
  timers.After(3h, ran.Adding("three hours on"), Unexpected);
  clock.Jump(1h);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 1; }, 30s));
  timers.After(10ms, ran.Adding("soon after the jump"), Unexpected);
  ASSERT_TRUE(PollUntil([&] { return ran.Get().size() == 2; }, 30s));
  EXPECT_EQ(ran.Get(), (std::vector<std::string>{"an hour on", "soon after the jump"}));
}

// A cancel that waits returns only once a run that has started has ended, so
// what the action touches may go then; an action not yet due is dropped and
// never runs; an action cannot wait on its own timers.
TEST(TimersTest, ACancelThatWaitsOutlastsARunThatHasStarted) {
  ManualClock clock;
  Timers timers(clock);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<bool> calling{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> returned_before_end{true};
  const Timers::Id blocking = timers.Soon(
      [&] {
        started = true;
        released.wait();
        returned_before_end = returned.load();
      },
      Unexpected);
  ASSERT_TRUE(PollUntil([&] { return started.load(); }, 30s));
  bool dropped = true;
  std::thread waiter([&] {
    calling = true;
    dropped = timers.CancelAndWait(blocking);
    returned = true;
  });
  ASSERT_TRUE(PollUntil([&] { return calling.load(); }, 30s));
  release.set_value();
  waiter.join();
  EXPECT_FALSE(returned_before_end);
  EXPECT_FALSE(dropped);
  EXPECT_FALSE(timers.CancelAndWait(blocking));  // over: nothing to drop or wait for
  EXPECT_FALSE(timers.CancelAndWait(0));         // none given

  std::atomic<bool> ran_late{false};
  const Timers::Id late = timers.After(
      1h, [&] { ran_late = true; }, Unexpected);
  EXPECT_TRUE(timers.CancelAndWait(late));
  clock.Advance(2h);
  ASSERT_TRUE(RunDue(timers));
  EXPECT_FALSE(ran_late);

  std::promise<std::string> told;
  timers.Soon([&] { timers.CancelAndWait(late); },
              [&](const std::string& what) { told.set_value(what); });
  std::future<std::string> what = told.get_future();
  ASSERT_EQ(what.wait_for(30s), std::future_status::ready);
  EXPECT_NE(what.get().find("cannot wait"), std::string::npos);
}

}  // namespace
}  // namespace orva::platform

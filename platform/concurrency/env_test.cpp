#include "platform/concurrency/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/concurrency/thread_starter_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::PollUntil;

struct Told {
  std::mutex mu;
  std::vector<std::string> lines;
  TaskErrorHandler As(std::string who) {
    return [this, who](const std::string& what) {
      std::lock_guard<std::mutex> lock(mu);
      lines.push_back(who + ": " + what);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mu);
    return lines;
  }
};

// However many actions block, the next one runs at once on a thread of its
// own: none waits behind them. What one lets out is told to its owner's
// handler, and its thread takes the next.
TEST(EnvTest, NoSideWorkWaitsBehindBlockedWork) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    size_t blocked = 0;
  };
  constexpr size_t kBlocked = 100;
  auto s = std::make_shared<Shared>();
  Told told;
  Env env;
  for (size_t i = 0; i < kBlocked; ++i) {
    env.RunAside(
        [s] {
          std::unique_lock<std::mutex> lock(s->mu);
          ++s->blocked;
          s->cv.notify_all();
          s->cv.wait(lock, [&] { return s->open; });
        },
        told.As("blocked"));
  }
  auto later = std::make_shared<std::atomic<bool>>(false);
  env.RunAside([] { throw std::runtime_error("the close failed"); }, told.As("raiser"));
  env.RunAside([later] { *later = true; }, told.As("later"));
  EXPECT_TRUE(PollUntil([&] { return later->load(); }, 30s));
  EXPECT_TRUE(PollUntil([&] { return told.Get().size() == 1; }, 30s));
  EXPECT_EQ(told.Get(), std::vector<std::string>{"raiser: the close failed"});
  {
    std::unique_lock<std::mutex> lock(s->mu);
    EXPECT_TRUE(s->cv.wait_for(lock, 30s, [&] { return s->blocked == kBlocked; }));
    s->open = true;
  }
  s->cv.notify_all();
}

// When no thread can start, side work waits for a running thread; when none
// runs it is not run and its owner is told why, at once.
TEST(EnvTest, SideWorkWithoutAThreadIsToldToItsOwner) {
  testing::CountingStarter starter;
  Told told;
  Env env({.start_thread = starter.Starter()});
  starter.Refuse(true);  // once the timers' thread has started
  std::atomic<int> ran{0};
  env.RunAside([&] { ++ran; }, told.As("first"));
  ASSERT_EQ(told.Get().size(), 1u);
  EXPECT_EQ(
      told.Get()[0].rfind("first: it could not start: no worker thread could be started: ", 0), 0u)
      << told.Get()[0];
  starter.Refuse(false);
  env.RunAside([&] { ++ran; }, told.As("second"));
  EXPECT_TRUE(PollUntil([&] { return ran == 1; }, 30s));
  EXPECT_EQ(told.Get().size(), 1u);
}

// The timers of an env read its clock; what a handler made by LogAs is told
// goes to the env's log, naming the work.
TEST(EnvTest, TimersReadTheEnvsClockAndLoggedErrorsNameTheirWork) {
  Told log;
  testing::ManualClock clock;
  Env env({.clock = &clock, .log = log.As("log")});
  std::atomic<bool> ran{false};
  env.timers().After(
      10min, [&] { ran = true; }, env.LogAs("The idle check"));
  env.timers().After(
      10min, [] { throw std::runtime_error("no memory"); }, env.LogAs("The idle check"));
  clock.Advance(9min);
  EXPECT_FALSE(PollUntil([&] { return ran.load(); }, 100ms));
  clock.Advance(1min);
  EXPECT_TRUE(PollUntil([&] { return ran && !log.Get().empty(); }, 30s));
  EXPECT_EQ(log.Get(), std::vector<std::string>{"log: The idle check: no memory"});
}

// Every thread of an env is started by its thread starter: its timers' at
// once (an env whose timers cannot start is not made), a side thread for
// side work, and its compute pool's at its first use; a pool that could
// start none runs its pieces on the thread waiting for them.
TEST(EnvTest, EveryThreadOfAnEnvStartsThroughItsStarter) {
  {
    testing::CountingStarter starter;
    starter.Refuse(true);
    EXPECT_THROW(Env({.start_thread = starter.Starter()}), std::system_error);
    EXPECT_EQ(starter.asked(), 1u);
  }
  for (const bool refuse_after_timers : {false, true}) {
    SCOPED_TRACE(refuse_after_timers);
    testing::CountingStarter starter;
    Told told;
    Env env({.start_thread = starter.Starter()});
    EXPECT_EQ(starter.started(), 1u) << "the timers' thread";
    starter.Refuse(refuse_after_timers);
    std::atomic<bool> ran{false};
    env.RunAside([&] { ran = true; }, told.As("side"));
    EXPECT_EQ(starter.asked(), 2u) << "a side thread";
    ComputePool& pool = env.compute();
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The pool tries no further once one is refused.
    EXPECT_EQ(starter.asked(), 2u + (refuse_after_timers ? 1u : cores));
    EXPECT_EQ(pool.thread_count(), refuse_after_timers ? 0u : cores);
    std::atomic<int> pieces{0};
    ComputeBatch batch(pool);
    for (int i = 0; i < 3; ++i) batch.Add([&] { ++pieces; });
    batch.Wait();
    EXPECT_EQ(pieces, 3);
    if (refuse_after_timers) {
      EXPECT_FALSE(ran);
      ASSERT_EQ(told.Get().size(), 1u);
    } else {
      EXPECT_TRUE(PollUntil([&] { return ran.load(); }, 30s));
    }
  }
}

// Each env writes to its own log, the program's env to the program's: a
// test's log takes nothing of the process's, and a handler that outlives
// its env writes to standard error, never into the log the env had.
TEST(EnvTest, EachEnvHasItsOwnLog) {
  Told program;
  Env::Default().SetLog(program.As("program"), &program);
  {
    Told first, second;
    TaskErrorHandler outliving;
    {
      Env a({.log = first.As("a")});
      Env b({.log = second.As("b")});
      a.LogAs("The close")("it failed");
      b.Log("a line");
      Env::Default().LogAs("The cancel")("it raised");
      outliving = a.LogAs("The late work");
    }
    ::testing::internal::CaptureStderr();
    outliving("it ended after its env");
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("The late work: it ended after its env"),
        std::string::npos);
    EXPECT_EQ(first.Get(), std::vector<std::string>{"a: The close: it failed"});
    EXPECT_EQ(second.Get(), std::vector<std::string>{"b: a line"});
  }
  Env::Default().ClearLog(&program);
  EXPECT_EQ(program.Get(), std::vector<std::string>{"program: The cancel: it raised"});
}

}  // namespace
}  // namespace orva::platform

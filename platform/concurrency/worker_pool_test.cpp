#include "platform/concurrency/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::PollUntil;

WorkerPoolOptions Options(size_t max_threads, size_t idle_threads = 0,
                          std::chrono::milliseconds idle_time = 1min, ThreadStarter start = {}) {
  return {max_threads, idle_threads, idle_time, std::move(start)};
}

// The error handler of tasks that must not raise.
void Unexpected(const std::string& what) {
  ADD_FAILURE() << "a task raised: " << what;
}

// Tasks that wait inside until opened.
class Gate {
 public:
  std::function<void()> Task() {
    return [this] {
      std::unique_lock<std::mutex> lock(mu_);
      ++inside_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
      ++done_;
      cv_.notify_all();
    };
  }
  bool WaitInside(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
  }
  bool WaitDone(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return done_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  int done_ = 0;
  bool open_ = false;
};

// Starts threads until told to fail as the system does at a task limit.
struct FailingStarter {
  std::atomic<bool> fail{false};
  ThreadStarter starter() {
    return [this](std::function<void()> run) {
      if (fail)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(run));
    };
  }
};

TEST(WorkerPoolTest, ShrinksToItsIdleSizeAfterTheIdleTime) {
  for (size_t idle : {size_t{0}, size_t{2}}) {
    WorkerPool pool(Options(8, idle, 100ms));
    Gate gate;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
    ASSERT_TRUE(gate.WaitInside(6));
    EXPECT_EQ(pool.thread_count(), 6u);
    gate.Open();
    ASSERT_TRUE(gate.WaitDone(6));
    EXPECT_TRUE(PollUntil([&] { return pool.thread_count() == idle; }, 10s)) << idle;
    // Threads that ended are started again when the work comes back.
    Gate again;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Submit(again.Task(), Unexpected));
    EXPECT_TRUE(again.WaitInside(3)) << idle;
    again.Open();
    ASSERT_TRUE(again.WaitDone(3));
  }
}

// With a task now and then, one thread does them all; the others end.
TEST(WorkerPoolTest, ShrinksUnderLightWork) {
  WorkerPool pool(Options(8, 1, 300ms));
  Gate gate;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
  ASSERT_TRUE(gate.WaitInside(4));
  gate.Open();
  ASSERT_TRUE(gate.WaitDone(4));
  int ran = 0;
  EXPECT_TRUE(PollUntil(
      [&] {
        Gate one;
        one.Open();
        pool.Submit(one.Task(), Unexpected);
        ran += one.WaitDone(1) ? 1 : 0;
        return pool.thread_count() == 1;
      },
      20s));
  EXPECT_GT(ran, 0);
}

// A task that says it is ending (its reply is out) counts as a free thread:
// work that its end brought (the client's next request) waits for it rather
// than starting a thread, so threads stay as many as the tasks at once.
// A task that has not said so still holds its thread.
TEST(WorkerPoolTest, ATaskThatSaysItIsEndingTakesTheNextTaskOnItsThread) {
  for (const bool says_ending : {true, false}) {
    WorkerPool pool(Options(8));
    constexpr int kChain = 20;
    std::atomic<int> ran{0};
    std::function<void()> next = [&] {
      if (says_ending) WorkerPool::TaskEnding();
      if (++ran < kChain) {
        ASSERT_TRUE(pool.Submit(next, Unexpected));
      }
    };
    ASSERT_TRUE(pool.Submit(next, Unexpected));
    EXPECT_TRUE(PollUntil([&] { return ran == kChain; }, 30s));
    if (says_ending) {
      EXPECT_EQ(pool.thread_count(), 1u);
    } else {
      EXPECT_GT(pool.thread_count(), 1u);
    }
    pool.Shutdown();
  }
  // Outside a task it does nothing.
  WorkerPool::TaskEnding();
}

TEST(WorkerPoolTest, NoThreadCanStartAndNoneRuns) {
  FailingStarter start;
  WorkerPool pool(Options(4, 0, 1min, start.starter()));
  start.fail = true;
  std::string refusal;
  bool ran = false;
  EXPECT_FALSE(pool.Submit([&ran] { ran = true; }, Unexpected, &refusal));
  EXPECT_EQ(refusal, "no worker thread could be started: Resource temporarily unavailable");
  EXPECT_EQ(pool.thread_count(), 0u);
  start.fail = false;
  Gate gate;
  gate.Open();
  ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
  EXPECT_TRUE(gate.WaitDone(1));
  pool.Shutdown();
  EXPECT_FALSE(ran);
}

// Tasks for which no thread starts wait for the running ones: none is lost.
TEST(WorkerPoolTest, TasksQueueOnRunningThreadsWhenNoneCanStart) {
  FailingStarter start;
  WorkerPool pool(Options(8, 0, 1min, start.starter()));
  Gate gate;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
  ASSERT_TRUE(gate.WaitInside(2));
  start.fail = true;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
  EXPECT_EQ(pool.thread_count(), 2u);
  gate.Open();
  EXPECT_TRUE(gate.WaitDone(7));
}

TEST(WorkerPoolTest, ShutdownRunsEveryQueuedTask) {
  WorkerPool pool(Options(1));
  Gate gate;
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.Submit(gate.Task(), Unexpected));
  ASSERT_TRUE(gate.WaitInside(1));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.Submit([&ran] { ++ran; }, Unexpected));
  gate.Open();
  pool.Shutdown();
  EXPECT_EQ(ran, 10);
  std::string refusal;
  EXPECT_FALSE(pool.Submit([] {}, Unexpected, &refusal));
  EXPECT_EQ(refusal, "the worker pool is shut down");
}

// A task that raises ends neither the process nor its thread: its own
// handler is told, knowing what the task was for, and ends what the task
// held, so a stop waiting on that finds nothing left; the one thread runs
// the tasks after it, also after a handler that itself raises.
TEST(WorkerPoolTest, ATaskThatRaisesIsToldToItsOwnHandlerAndTheThreadGoesOn) {
  const struct Case {
    const char* call;
    std::function<void()> body;
    bool handler_throws;
  } cases[] = {
      {"first", [] { throw std::runtime_error("the task broke"); }, false},
      {"second", [] { throw 42; }, false},
      {"third", [] { throw std::runtime_error("again"); }, true},
      {"fourth", [] {}, false},
  };
  std::mutex mu;
  std::vector<std::string> told;
  std::atomic<int> held{0};  // what the tasks hold: a stop waits for none
  WorkerPool pool(Options(1));
  for (const Case& c : cases) {
    ++held;
    ASSERT_TRUE(pool.Submit(
        [&held, body = c.body] {
          body();
          --held;
        },
        [&, call = std::string(c.call), raise = c.handler_throws](const std::string& what) {
          {
            std::lock_guard<std::mutex> lock(mu);
            told.push_back(call + ": " + what);
          }
          --held;
          if (raise) throw std::runtime_error("the handler broke");
        }));
  }
  pool.Shutdown();
  EXPECT_EQ(held, 0);
  EXPECT_EQ(told, (std::vector<std::string>{"first: the task broke",
                                            "second: an exception that is not a std::exception",
                                            "third: again"}));
}

TEST(WorkerPoolTest, ATaskWithoutAnErrorHandlerIsRefused) {
  WorkerPool pool(Options(1));
  EXPECT_THROW(pool.Submit([] {}, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace orva::platform

#include "platform/concurrency/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/concurrency/thread_starter_for_tests.h"

namespace orva::platform {
namespace {

using std::chrono::milliseconds;

// The error handler of threads that must not raise.
void Unexpected(const std::string& what) {
  ADD_FAILURE() << "the thread raised: " << what;
}

// What the body or the end handler raises is told, on the thread, and the
// thread goes on: the end handler still runs after a body that raised, and
// Running ends after an end handler that did.
TEST(WorkerThreadTest, RunsBodyThenEndHandlerOnItsOwnThread) {
  const struct Case {
    bool body_throws;
    bool end_throws;
    std::vector<std::string> told;
  } cases[] = {
      {false, false, {}},
      {false, true, {"the end broke"}},
      {true, false, {"the body broke"}},
      {true, true, {"the body broke", "the end broke"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "body throws " << c.body_throws << ", end throws " << c.end_throws);
    WorkerThread worker{Env::Default()};
    std::thread::id body_thread, end_thread, error_thread;
    std::vector<std::string> told;
    std::atomic<bool> body_done_at_end{false};
    std::atomic<bool> body_done{false};
    worker.Start(
        [&] {
          body_thread = std::this_thread::get_id();
          body_done = true;
          if (c.body_throws) throw std::runtime_error("the body broke");
        },
        [&] {
          end_thread = std::this_thread::get_id();
          body_done_at_end = body_done.load();
          worker.Join();  // on the worker itself: returns at once
          if (c.end_throws) throw std::runtime_error("the end broke");
        },
        [&](const std::string& what) {
          error_thread = std::this_thread::get_id();
          told.push_back(what);
        });
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(body_done_at_end);
    EXPECT_EQ(body_thread, end_thread);
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(told, c.told);
    if (!c.told.empty()) {
      EXPECT_EQ(error_thread, body_thread);
    }
  }
}

// The thread is started by its env's starter; when that cannot start one,
// Start raises, nothing runs and nothing is left running.
TEST(WorkerThreadTest, StartsThroughItsEnvsStarter) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    testing::CountingStarter starter;
    Env env({.start_thread = starter.Starter()});
    starter.Refuse(refuse);
    const size_t before = starter.asked();
    std::atomic<bool> ran{false};
    WorkerThread worker(env);
    if (refuse) {
      EXPECT_THROW(worker.Start([&] { ran = true; }, {}, Unexpected), std::system_error);
    } else {
      worker.Start([&] { ran = true; }, {}, Unexpected);
    }
    worker.Join();
    EXPECT_EQ(starter.asked(), before + 1);
    EXPECT_EQ(ran.load(), !refuse);
    EXPECT_FALSE(worker.Running());
  }
}

TEST(WorkerThreadTest, AThreadWithoutAnErrorHandlerIsRefused) {
  WorkerThread worker{Env::Default()};
  EXPECT_THROW(worker.Start([] {}, nullptr, nullptr), std::invalid_argument);
  EXPECT_FALSE(worker.Running());
}

TEST(WorkerThreadTest, WaitForBodyNudgesUntilTheBodyEnds) {
  WorkerThread worker{Env::Default()};
  std::atomic<bool> cancelled{false};
  std::promise<void> end_may_finish;
  std::atomic<bool> ended{false};
  worker.Start(
      [&] {
        // A statement that only a cancel ends.
        while (!cancelled) std::this_thread::yield();
        EXPECT_TRUE(worker.StopRequested());
      },
      [&, done = end_may_finish.get_future().share()] {
        done.wait();
        ended = true;
      },
      Unexpected);
  EXPECT_TRUE(worker.Running());
  worker.RequestStop();
  worker.WaitForBody([&] { cancelled = true; }, milliseconds(10));
  // The body has returned; the end handler may still be running.
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(ended);
  end_may_finish.set_value();
  worker.Join();
  EXPECT_TRUE(ended);
}

TEST(WorkerThreadTest, DestructionStopsAndWaitsForARunningBody) {
  std::atomic<bool> body_saw_stop{false};
  std::promise<void> started;
  {
    WorkerThread worker{Env::Default()};
    worker.Start(
        [&] {
          started.set_value();
          while (!worker.StopRequested()) std::this_thread::yield();
          body_saw_stop = true;
        },
        nullptr, Unexpected);
    started.get_future().wait();
  }
  EXPECT_TRUE(body_saw_stop);
}

TEST(WorkerThreadTest, WaitsReturnAtOnceWhenNeverStarted) {
  WorkerThread worker{Env::Default()};
  bool nudged = false;
  worker.WaitForBody([&] { nudged = true; }, milliseconds(10));
  worker.Join();
  EXPECT_FALSE(nudged);
  EXPECT_FALSE(worker.Running());
}

}  // namespace
}  // namespace orva::platform

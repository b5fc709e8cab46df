/*
 * Tests WorkerThread: the body and then the end handler run on one worker thread, WaitForBody
 * repeats a nudge until the body returns, destruction stops a running body, and waits on a thread
 * that was never started return at once.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace orva::platform {
namespace {

using std::chrono::milliseconds;

TEST(WorkerThreadTest, RunsBodyThenEndHandlerOnItsOwnThread) {
  // A throwing end handler neither ends the process nor keeps Running set.
  for (const bool end_throws : {false, true}) {
    SCOPED_TRACE(end_throws);
    WorkerThread worker;
    std::thread::id body_thread, end_thread;
    std::atomic<bool> body_done_at_end{false};
    std::atomic<bool> body_done{false};
    worker.Start(
        [&] {
          body_thread = std::this_thread::get_id();
          body_done = true;
        },
        [&] {
          end_thread = std::this_thread::get_id();
          body_done_at_end = body_done.load();
          worker.Join();  // on the worker itself: returns at once
          // Run catches this, so the thread still ends and Running is cleared.
          if (end_throws) throw std::runtime_error("end");
        });
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(body_done_at_end);
    EXPECT_EQ(body_thread, end_thread);
    EXPECT_NE(body_thread, std::this_thread::get_id());
  }
}

TEST(WorkerThreadTest, WaitForBodyNudgesUntilTheBodyEnds) {
  WorkerThread worker;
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
      });
  EXPECT_TRUE(worker.Running());
  worker.RequestStop();
  // Only the nudge ends the body's loop; WaitForBody repeats it every 10 ms until body_done_ is
  // set.
  worker.WaitForBody([&] { cancelled = true; }, milliseconds(10));
  // The body has returned; the end handler may still be running.
  EXPECT_TRUE(cancelled);
  // The end handler is held on the promise, so WaitForBody returned once the body alone had
  // finished.
  EXPECT_FALSE(ended);
  end_may_finish.set_value();
  worker.Join();
  EXPECT_TRUE(ended);
}

TEST(WorkerThreadTest, DestructionStopsAndWaitsForARunningBody) {
  std::atomic<bool> body_saw_stop{false};
  std::promise<void> started;
  {
    WorkerThread worker;
    worker.Start(
        [&] {
          started.set_value();
          while (!worker.StopRequested()) std::this_thread::yield();
          body_saw_stop = true;
        },
        nullptr);
    // Waiting for started ensures the body is in its loop before the destructor runs.
    started.get_future().wait();
  }
  // The destructor requested a stop and joined, so the body saw the stop before the block ended.
  EXPECT_TRUE(body_saw_stop);
}

TEST(WorkerThreadTest, WaitsReturnAtOnceWhenNeverStarted) {
  WorkerThread worker;
  bool nudged = false;
  // With no thread, Joinable is false, so the nudge is never called.
  worker.WaitForBody([&] { nudged = true; }, milliseconds(10));
  worker.Join();
  EXPECT_FALSE(nudged);
  EXPECT_FALSE(worker.Running());
}

}  // namespace
}  // namespace orva::platform

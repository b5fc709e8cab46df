#include "platform/side_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;

// Actions that block run side by side up to the bound, each holding only its
// own thread; the next waits for one of them and then runs.
TEST(SideThreadsTest, BlockedActionsHoldOnlyTheirOwnThreads) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    size_t blocked = 0;
  };
  auto s = std::make_shared<Shared>();
  for (size_t i = 0; i < kMaxSideThreads; ++i) {
    RunAside([s] {
      std::unique_lock<std::mutex> lock(s->mu);
      ++s->blocked;
      s->cv.wait(lock, [&] { return s->open; });
    });
  }
  ASSERT_TRUE(testing::PollUntil(
      [&] {
        std::lock_guard<std::mutex> lock(s->mu);
        return s->blocked == kMaxSideThreads;
      },
      30s));
  auto later = std::make_shared<std::atomic<bool>>(false);
  RunAside([] { throw std::runtime_error("dropped"); });
  RunAside([later] { *later = true; });
  EXPECT_FALSE(*later);  // every side thread is taken
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->open = true;
  }
  s->cv.notify_all();
  EXPECT_TRUE(testing::PollUntil([&] { return later->load(); }, 30s));
}

}  // namespace
}  // namespace orva::platform

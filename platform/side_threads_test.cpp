#include "platform/side_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;

// However many actions block, the next one runs at once on a thread of its
// own: none waits behind them. One that raises leaves its thread going on.
TEST(SideThreadsTest, NoActionWaitsBehindBlockedOnes) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    size_t blocked = 0;
  };
  constexpr size_t kBlocked = 100;
  auto s = std::make_shared<Shared>();
  for (size_t i = 0; i < kBlocked; ++i) {
    RunAside([s] {
      std::unique_lock<std::mutex> lock(s->mu);
      ++s->blocked;
      s->cv.notify_all();
      s->cv.wait(lock, [&] { return s->open; });
    });
  }
  auto later = std::make_shared<std::atomic<bool>>(false);
  RunAside([] { throw std::runtime_error("dropped"); });
  RunAside([later] { *later = true; });
  EXPECT_TRUE(testing::PollUntil([&] { return later->load(); }, 30s));
  {
    std::unique_lock<std::mutex> lock(s->mu);
    EXPECT_TRUE(s->cv.wait_for(lock, 30s, [&] { return s->blocked == kBlocked; }));
    s->open = true;
  }
  s->cv.notify_all();
}

}  // namespace
}  // namespace orva::platform

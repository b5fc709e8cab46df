#include "platform/concurrency/cancel_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/concurrency/call_context.h"
#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::chrono_literals;
using testing::PollUntil;

TEST(CancelTokenTest, ActionsRunAtEveryCancelWhileRegistered) {
  auto token = std::make_shared<CancelToken>("client 1", Env::Default());
  std::atomic<int> runs{0};
  {
    CancelToken::Registration r = CancelToken::OnCancel(token, [&] { ++runs; });
    EXPECT_NO_THROW(token->ThrowIfCancelled());
    token->Cancel();
    ASSERT_TRUE(PollUntil([&] { return runs == 1; }, 10s));
    token->Cancel();
    ASSERT_TRUE(PollUntil([&] { return runs == 2; }, 10s));
  }
  token->Cancel();
  EXPECT_TRUE(token->Cancelled());
  EXPECT_THROW(token->ThrowIfCancelled(), ECallAbandoned);
  // Registered after the cancel: runs at once.
  {
    CancelToken::Registration late = CancelToken::OnCancel(token, [&] { ++runs; });
    ASSERT_TRUE(PollUntil([&] { return runs == 3; }, 10s));
  }
  // Without a token nothing is registered.
  CancelToken::Registration none = CancelToken::OnCancel(nullptr, [&] { ++runs; });
  token->Cancel();
  EXPECT_EQ(runs, 3);
}

// A gate that holds the actions that pass it until opened.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
  int entered = 0;  // ever
  void Pass() {
    std::unique_lock<std::mutex> lock(mu);
    ++waiting;
    ++entered;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --waiting;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(mu);
    return waiting;
  }
  int Entered() {
    std::lock_guard<std::mutex> lock(mu);
    return entered;
  }
};

// An action that blocks (a driver's cancel waiting for its server) holds
// neither the cancelling thread nor the other actions, and is not started
// again while it runs; its registration, when it owns what it uses, ends
// without waiting for it.
TEST(CancelTokenTest, ABlockedActionHoldsOnlyItself) {
  auto token = std::make_shared<CancelToken>("", Env::Default());
  auto gate = std::make_shared<Gate>();
  auto blocked_runs = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> other_runs{0};
  auto blocked = std::make_unique<CancelToken::Registration>(CancelToken::OnCancel(
      token,
      [gate, blocked_runs] {
        ++*blocked_runs;
        gate->Pass();
      },
      CancelToken::LastRun::kLeftToEnd));
  CancelToken::Registration other = CancelToken::OnCancel(token, [&] { ++other_runs; });
  token->Cancel();
  ASSERT_TRUE(PollUntil([&] { return gate->Waiting() == 1 && other_runs == 1; }, 10s));
  token->Cancel();
  ASSERT_TRUE(PollUntil([&] { return other_runs == 2; }, 10s));
  EXPECT_EQ(*blocked_runs, 1);
  blocked.reset();  // returns though its action still runs
  gate->Open();
  ASSERT_TRUE(PollUntil([&] { return gate->Waiting() == 0; }, 10s));
  token->Cancel();
  ASSERT_TRUE(PollUntil([&] { return other_runs == 3; }, 10s));
  EXPECT_EQ(*blocked_runs, 1);
}

// A registration of an action that uses what it does not own waits for its
// run to end.
TEST(CancelTokenTest, ARegistrationEndsAfterTheRunOfItsAction) {
  auto token = std::make_shared<CancelToken>("", Env::Default());
  Gate gate;
  std::atomic<bool> ended{false};
  std::atomic<bool> reset{false};
  std::thread owner([&] {
    CancelToken::Registration r = CancelToken::OnCancel(token, [&] {
      gate.Pass();
      ended = true;
    });
    token->Cancel();
    // Once the run has started, however soon it is let through.
    while (gate.Entered() == 0) std::this_thread::yield();
    r = {};
    reset = true;
  });
  ASSERT_TRUE(PollUntil([&] { return gate.Waiting() == 1; }, 10s));
  EXPECT_FALSE(reset);
  gate.Open();
  owner.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(reset);
}

TEST(CallContextTest, TheCurrentContextIsTheInnermostScopes) {
  EXPECT_EQ(CurrentCancelToken(), nullptr);
  EXPECT_EQ(&CurrentEnv(), &Env::Default());
  auto outer = std::make_shared<CancelToken>("", Env::Default());
  auto inner = std::make_shared<CancelToken>("", Env::Default());
  Env env;
  {
    CallScope a({.cancel = outer, .env = &env});
    {
      CallScope b({.cancel = inner});
      EXPECT_EQ(CurrentCancelToken(), inner);
      EXPECT_EQ(&CurrentEnv(), &Env::Default());
    }
    EXPECT_EQ(CurrentCancelToken(), outer);
    EXPECT_EQ(&CurrentEnv(), &env);
  }
  EXPECT_EQ(CurrentCancelToken(), nullptr);
}

}  // namespace
}  // namespace orva::platform

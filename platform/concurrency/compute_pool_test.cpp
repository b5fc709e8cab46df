/*
 * Tests the compute pool's scheduling by holding its single thread in a Gate piece, so that pieces
 * queued meanwhile stay queued until the gate opens. RunOrder records the order in which pieces
 * ran, under its own mutex, from whichever thread ran them. The cases cover: batches taking turns,
 * a waiter running its own pieces, Drop removing queued pieces, a piece's error reaching Wait
 * once, and a threadless pool running everything on the waiter.
 */
#include "platform/concurrency/compute_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/poll_until_for_tests.h"

namespace orva::platform {
namespace {

using testing::PollUntil;

// The order pieces ran in, from any thread.
class RunOrder {
 public:
  std::function<void()> Piece(std::string name) {
    return [this, name = std::move(name)] {
      std::lock_guard<std::mutex> lock(mu_);
      names_.push_back(name);
    };
  }
  std::vector<std::string> Names() const {
    std::lock_guard<std::mutex> lock(mu_);
    return names_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> names_;
};

// Holds a one-thread pool's thread in a piece of its own until Open.
class Gate {
 public:
  // Returns only once the pool's thread has entered the gate piece, so nothing added afterwards
  // can start before Open.
  explicit Gate(ComputePool& pool) : batch_(pool) {
    batch_.Add([this] {
      entered_.set_value();
      open_.get_future().wait();
    });
    entered_.get_future().wait();
  }
  ~Gate() { Open(); }
  void Open() {
    // Guards the destructor after an explicit Open, since a second set_value on the same promise
    // throws.
    if (opened_) return;
    opened_ = true;
    open_.set_value();
    // open_ must be set first: Wait waits for the running gate piece, which blocks on open_.
    batch_.Wait();
  }

 private:
  std::promise<void> entered_, open_;
  bool opened_ = false;
  // Declared after the promises, so they already exist when the gate piece runs.
  ComputeBatch batch_;
};

TEST(ComputePoolTest, BatchesTakeTurnsSoASmallOneIsNotQueuedBehindALargeOne) {
  ComputePool pool(1);
  RunOrder order;
  ComputeBatch large(pool), small(pool);
  {
    Gate gate(pool);
    for (int i = 0; i < 6; ++i) large.Add(order.Piece("large " + std::to_string(i)));
    small.Add(order.Piece("small"));
  }
  ASSERT_TRUE(PollUntil([&] { return order.Names().size() == 7; }, std::chrono::seconds(10)));
  const std::vector<std::string> names = order.Names();
  // One piece of the large batch, then the small one's turn.
  EXPECT_EQ(names[0], "large 0");
  EXPECT_EQ(names[1], "small");
  EXPECT_EQ(names[6], "large 5");
  large.Wait();
  small.Wait();
}

TEST(ComputePoolTest, AWaitingCallerRunsItsOwnQueuedPieces) {
  ComputePool pool(1);
  Gate gate(pool);  // the pool's one thread is busy until the end
  ComputeBatch batch(pool);
  std::vector<std::thread::id> ran_on;
  // No lock is needed, since the gate keeps the pool's thread busy and all three pieces run on
  // this waiting thread.
  for (int i = 0; i < 3; ++i) batch.Add([&] { ran_on.push_back(std::this_thread::get_id()); });
  batch.Wait();
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(ComputePoolTest, DroppedPiecesNeverRunAndErrorsReachTheWaiter) {
  ComputePool pool(1);
  ComputeBatch batch(pool);
  int ran = 0;
  {
    Gate gate(pool);
    for (int i = 0; i < 3; ++i) batch.Add([&] { ++ran; });
    EXPECT_EQ(batch.queued(), 3u);
    // The gate still holds the thread, so none of the three has started and Drop removes all of
    // them.
    batch.Drop();
    EXPECT_EQ(batch.queued(), 0u);
  }
  batch.Wait();
  EXPECT_EQ(ran, 0);

  batch.Add([] { throw std::runtime_error("piece failed"); });
  batch.Add([&] { ++ran; });
  EXPECT_THROW(batch.Wait(), std::runtime_error);
  EXPECT_EQ(ran, 1);              // the piece after the failing one still ran
  EXPECT_NO_THROW(batch.Wait());  // raised once
}

TEST(ComputePoolTest, APoolWithoutThreadsRunsPiecesOnTheWaiter) {
  ComputePool pool(0);
  EXPECT_EQ(pool.thread_count(), 0u);
  ComputeBatch batch(pool);
  int ran = 0;
  for (int i = 0; i < 4; ++i) batch.Add([&] { ++ran; });
  // Add runs nothing itself, and there is no thread to take the pieces before Wait.
  EXPECT_EQ(ran, 0);
  batch.Wait();
  EXPECT_EQ(ran, 4);
}

}  // namespace
}  // namespace orva::platform

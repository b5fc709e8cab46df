/*
 * Runs batches of pieces on a fixed set of threads that take turns: turns_ lists the batches with
 * queued pieces, and each pool thread takes the front batch, runs one piece, and sends the batch
 * to the back if more remain. A batch's own Wait also runs its pieces on the caller, then waits
 * until running_ drops to zero. One mutex, the pool's, guards the turns and every batch's pieces,
 * counts and first failure.
 */
#include "platform/concurrency/compute_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace orva::platform {

ComputePool::ComputePool(unsigned threads, const ThreadStarter& start_thread) {
  threads_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) {
      // A failed start keeps the threads already made; with none, pieces run only in their batch's
      // Wait or RunOne.
      threads_.push_back(start_thread ? start_thread([this] { Work(); })
                                      : std::thread([this] { Work(); }));
    }
  } catch (const std::system_error&) {
    // No more threads to be had: those there are serve, and waiting callers
    // run their own pieces.
  } catch (const std::bad_alloc&) {
    // No more threads to be had: those there are serve, and waiting callers
    // run their own pieces.
  }
}

ComputePool::~ComputePool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ComputePool::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [&] { return stop_ || !turns_.empty(); });
    if (stop_) return;
    RunOne(lock, nullptr);
  }
}

bool ComputePool::RunOne(std::unique_lock<std::mutex>& lock, ComputeBatch* b) {
  if (b == nullptr) {
    if (turns_.empty()) return false;
    b = turns_.front();
    turns_.pop_front();
    b->in_turns_ = false;
  } else if (b->pieces_.empty()) {
    return false;
  }
  std::function<void()> piece = std::move(b->pieces_.front());
  b->pieces_.pop_front();
  // Example: with A holding two pieces and B one, queued in that order, a thread takes A's first
  // piece and A goes behind B, so B's piece runs before A's second.
  if (b->pieces_.empty()) {
    if (b->in_turns_) turns_.erase(std::find(turns_.begin(), turns_.end(), b));
    b->in_turns_ = false;
  } else if (!b->in_turns_) {
    // Its next piece waits for the other batches' turns.
    turns_.push_back(b);
    b->in_turns_ = true;
  }
  ++b->running_;
  lock.unlock();
  std::exception_ptr error;
  try {
    piece();
  } catch (...) {
    error = std::current_exception();
  }
  // Freed before relocking, so what the piece captured is destroyed outside the pool's lock.
  piece = nullptr;
  lock.lock();
  // Only the first failure is kept; Wait rethrows it.
  if (error && !b->failure_) b->failure_ = error;
  if (--b->running_ == 0 && b->pieces_.empty()) b->idle_cv_.notify_all();
  return true;
}

ComputeBatch::ComputeBatch(ComputePool& pool) : pool_(pool) {}

ComputeBatch::~ComputeBatch() {
  std::unique_lock<std::mutex> lock(pool_.mu_);
  pieces_.clear();
  if (in_turns_) pool_.turns_.erase(std::find(pool_.turns_.begin(), pool_.turns_.end(), this));
  in_turns_ = false;
  // Pieces running on pool threads still use this batch after they return, so the destructor waits
  // for running_ to reach zero.
  idle_cv_.wait(lock, [&] { return running_ == 0; });
}

void ComputeBatch::Add(std::function<void()> piece) {
  {
    std::lock_guard<std::mutex> lock(pool_.mu_);
    pieces_.push_back(std::move(piece));
    if (!in_turns_) {
      pool_.turns_.push_back(this);
      in_turns_ = true;
    }
  }
  pool_.work_cv_.notify_one();
}

void ComputeBatch::Wait() {
  std::unique_lock<std::mutex> lock(pool_.mu_);
  for (;;) {
    if (pool_.RunOne(lock, this)) continue;
    if (running_ == 0) break;
    idle_cv_.wait(lock);
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool ComputeBatch::RunOne() {
  std::unique_lock<std::mutex> lock(pool_.mu_);
  return pool_.RunOne(lock, this);
}

void ComputeBatch::Drop() {
  std::lock_guard<std::mutex> lock(pool_.mu_);
  pieces_.clear();
  if (in_turns_) pool_.turns_.erase(std::find(pool_.turns_.begin(), pool_.turns_.end(), this));
  in_turns_ = false;
  if (running_ == 0) idle_cv_.notify_all();
}

size_t ComputeBatch::queued() const {
  std::lock_guard<std::mutex> lock(pool_.mu_);
  return pieces_.size();
}

}  // namespace orva::platform

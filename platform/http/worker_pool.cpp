/*
 * Runs submitted tasks on threads started only when needed. Submit queues each task under mu_ and
 * starts a thread when the queued tasks outnumber the idle threads and the limit allows; otherwise
 * it wakes one waiting thread. Each thread's Run takes tasks in queue order and runs them with the
 * lock released. Shutdown sets stopping_ and wakes every thread, and a thread leaves only once the
 * queue is empty.
 */
#include "platform/http/worker_pool.h"

namespace orva::http {

// A limit of 0 becomes 1.
WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads < 1 ? 1 : max_threads) {}

WorkerPool::~WorkerPool() {
  Shutdown();
}

bool WorkerPool::Submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  tasks_.push_back(std::move(task));
  // Every queued task beyond the idle threads needs a thread of its own.
  if (tasks_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { Run(); });
  } else {
    cv_.notify_one();
  }
  return true;
}

void WorkerPool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    // The threads are joined outside the lock because each one needs mu_ to drain the queue and
    // return.
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (std::thread& t : threads) {
    if (t.joinable()) t.join();
  }
}

size_t WorkerPool::thread_count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return threads_.size();
}

void WorkerPool::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    while (tasks_.empty()) {
      if (stopping_) return;
      ++idle_;
      cv_.wait(lock);
      --idle_;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures before mu_ is taken again.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace orva::http

#include "platform/side_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace orva::platform {
namespace {

constexpr std::chrono::seconds kIdleEnd{5};

struct SideThreads {
  std::mutex mu;
  std::condition_variable work;
  std::deque<std::function<void()>> queue;
  size_t idle = 0;

  void Loop() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      ++idle;
      const bool woke = work.wait_for(lock, kIdleEnd, [&] { return !queue.empty(); });
      --idle;
      if (!woke) break;
      std::function<void()> action = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        action();
      } catch (...) {
        // Actions report their own failures; a side thread outlives them.
      }
      action = nullptr;  // what it holds is freed outside the lock
      lock.lock();
    }
  }
};

// Never destroyed: a thread still blocked in a driver at exit must find it.
SideThreads& Threads() {
  static SideThreads* threads = new SideThreads;
  return *threads;
}

}  // namespace

void RunAside(std::function<void()> action) {
  SideThreads& s = Threads();
  std::lock_guard<std::mutex> lock(s.mu);
  s.queue.push_back(std::move(action));
  if (s.idle < s.queue.size()) {
    try {
      std::thread([&s] { s.Loop(); }).detach();
    } catch (const std::system_error&) {
      // No thread now: the action waits for the next one that comes free.
    }
  }
  s.work.notify_one();
}

}  // namespace orva::platform

#include "platform/worker_thread.h"

#include <utility>

namespace orva::platform {

WorkerThread::~WorkerThread() {
  RequestStop();
  Join();
}

void WorkerThread::Start(std::function<void()> body, std::function<void()> on_end) {
  running_.store(true);
  thread_ = std::thread([this, body = std::move(body), on_end = std::move(on_end)] {
    body();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body_done_ = true;
    }
    body_done_changed_.notify_all();
    try {
      if (on_end) on_end();
    } catch (...) {
    }
    running_.store(false);
  });
}

void WorkerThread::WaitForBody(const std::function<void()>& nudge,
                               std::chrono::milliseconds period) {
  if (!Joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!body_done_) {
    // A nudge can come just before the body starts to wait and miss it:
    // repeated until the body is done.
    if (nudge) {
      lock.unlock();
      nudge();
      lock.lock();
    }
    body_done_changed_.wait_for(lock, period, [this] { return body_done_; });
  }
}

void WorkerThread::Join() {
  if (Joinable()) thread_.join();
}

bool WorkerThread::Joinable() const {
  return thread_.joinable() && thread_.get_id() != std::this_thread::get_id();
}

}  // namespace orva::platform

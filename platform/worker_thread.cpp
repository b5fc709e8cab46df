#include "platform/worker_thread.h"

#include <utility>

#include "platform/handled_exception.h"

namespace orva::platform {

WorkerThread::~WorkerThread() {
  RequestStop();
  Join();
}

void WorkerThread::Start(std::function<void()> body, std::function<void()> on_end,
                         std::function<void(const std::string&)> on_error) {
  running_.store(true);
  std::lock_guard<std::mutex> started(mutex_);
  thread_ = std::thread(&WorkerThread::Run, this, std::move(body), std::move(on_end),
                        std::move(on_error));
}

void WorkerThread::Run(const std::function<void()>& body, const std::function<void()>& on_end,
                       const std::function<void(const std::string&)>& on_error) {
  // Start sets thread_ under the lock; Join and WaitForBody called here read it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  try {
    body();
  } catch (...) {
    if (on_error) {
      try {
        on_error(HandledExceptionText());
      } catch (...) {
        // on_error must not raise; the end handler runs all the same.
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_done_ = true;
  }
  body_done_changed_.notify_all();
  try {
    if (on_end) on_end();
  } catch (...) {
    // The end notice is best effort (see Start).
  }
  running_.store(false);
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

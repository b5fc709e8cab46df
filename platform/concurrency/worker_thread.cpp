#include "platform/concurrency/worker_thread.h"

#include <stdexcept>
#include <utility>

#include "platform/concurrency/handled_exception.h"

namespace orva::platform {

WorkerThread::~WorkerThread() {
  RequestStop();
  Join();
}

void WorkerThread::Start(std::function<void()> body, std::function<void()> on_end,
                         std::function<void(const std::string&)> on_error) {
  if (!on_error) throw std::invalid_argument("a worker thread needs its error handler");
  running_.store(true);
  std::lock_guard<std::mutex> started(mutex_);
  try {
    thread_ = env_.StartThread([this, body = std::move(body), on_end = std::move(on_end),
                                on_error = std::move(on_error)] { Run(body, on_end, on_error); });
  } catch (...) {
    running_.store(false);  // nothing runs for anyone to wait on
    throw;
  }
}

void WorkerThread::Run(const std::function<void()>& body, const std::function<void()>& on_end,
                       const std::function<void(const std::string&)>& on_error) {
  // Start sets thread_ under the lock; Join and WaitForBody called here read it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  RunTellingError(body, on_error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    body_done_ = true;
  }
  body_done_changed_.notify_all();
  if (on_end) RunTellingError(on_end, on_error);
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

/*
 * Keeps one process-wide queue of work behind a mutex, plus an eventfd counter that each post
 * bumps so a loop polling PostedWorkFd wakes. RunPostedWork clears the counter first, then swaps
 * the whole queue out and runs that batch outside the lock. Work posted while the batch runs
 * therefore waits for the next call.
 */
#include "platform/automation/main_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/automation/dispatch.h"

namespace orva::automation {
namespace {

class WorkQueue {
 public:
  // Nonblocking, so RunPending's read on a zero counter returns at once instead of stalling the
  // loop.
  WorkQueue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw EOleException("eventfd failed");
  }
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue() { close(fd_); }

  void Post(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      items_.push_back(std::move(work));
    }
    const uint64_t one = 1;
    // The counter only signals; a full counter still leaves the fd readable.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  size_t RunPending() {
    uint64_t count;
    // Clearing before the swap: any item pushed after the swap was signalled after this read, so
    // the fd stays readable for it.
    while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Running the batch unlocked lets an item post more work without deadlocking on mu_.
      batch.swap(items_);
    }
    for (auto& work : batch) {
      try {
        work();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "posted work failed: %s\n", e.what());
      }
    }
    return batch.size();
  }

  int fd() const { return fd_; }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> items_;
  const int fd_;
};

WorkQueue& Queue() {
  static WorkQueue* queue = new WorkQueue;  // lives to process exit: workers may post late
  return *queue;
}

}  // namespace

void PostToMainThread(std::function<void()> work) {
  Queue().Post(std::move(work));
}

size_t RunPostedWork() {
  return Queue().RunPending();
}

int PostedWorkFd() {
  return Queue().fd();
}

}  // namespace orva::automation

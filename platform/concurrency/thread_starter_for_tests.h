// Tests: a thread starter for an env (EnvOptions::start_thread) that counts
// the threads it starts and those of them still running, and refuses to
// start any while the test says so, as a system out of threads does.
#ifndef ORVA_PLATFORM_CONCURRENCY_THREAD_STARTER_FOR_TESTS_H_
#define ORVA_PLATFORM_CONCURRENCY_THREAD_STARTER_FOR_TESTS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/concurrency/worker_pool.h"

namespace orva::platform::testing {

class CountingStarter {
 public:
  // The starter to give; it may outlive this object (threads of an env that
  // is never destroyed go on counting into the shared counts).
  ThreadStarter Starter() const {
    return [counts = counts_](std::function<void()> run) {
      ++counts->asked;
      if (counts->refuse) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      ++counts->live;
      try {
        std::thread t([counts, run = std::move(run)] {
          run();
          --counts->live;
        });
        ++counts->started;
        return t;
      } catch (...) {
        --counts->live;
        throw;
      }
    };
  }

  void Refuse(bool refuse) { counts_->refuse = refuse; }
  // Starts asked for, refused ones included.
  size_t asked() const { return counts_->asked; }
  size_t started() const { return counts_->started; }
  // Started and not yet ended.
  size_t live() const { return counts_->live; }

 private:
  struct Counts {
    std::atomic<bool> refuse{false};
    std::atomic<size_t> asked{0};
    std::atomic<size_t> started{0};
    std::atomic<size_t> live{0};
  };
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_CONCURRENCY_THREAD_STARTER_FOR_TESTS_H_

// Tests: waiting for a state that another thread or process brings about.
#ifndef ORVA_PLATFORM_CONCURRENCY_POLL_UNTIL_FOR_TESTS_H_
#define ORVA_PLATFORM_CONCURRENCY_POLL_UNTIL_FOR_TESTS_H_

#include <chrono>
#include <thread>

namespace orva::platform::testing {

// Calls predicate until it returns true or timeout has passed, pausing
// interval between calls; whether it returned true. The predicate may block
// a little itself (a poll, an HTTP call): the deadline still holds.
template <class Predicate>
bool PollUntil(Predicate&& predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_CONCURRENCY_POLL_UNTIL_FOR_TESTS_H_

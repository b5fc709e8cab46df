// Waits for a state that another thread or process brings about: asks again
// every few milliseconds until the answer is yes or the time is up.
#ifndef ORVA_PLATFORM_POLL_UNTIL_FOR_TESTS_H_
#define ORVA_PLATFORM_POLL_UNTIL_FOR_TESTS_H_

#include <chrono>
#include <functional>
#include <thread>

namespace orva::platform::testing {

// True as soon as predicate() is; false when it still is not after timeout.
inline bool PollUntil(std::function<bool()> predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_POLL_UNTIL_FOR_TESTS_H_

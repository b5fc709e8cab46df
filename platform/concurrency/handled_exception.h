// The text of the exception being handled, for the catch-alls that keep a
// thread going and report what ended its task; and the one way the threads
// that run tasks for others (the worker pool, the loaders' worker thread)
// hand such an error to the task's owner.
#ifndef ORVA_PLATFORM_CONCURRENCY_HANDLED_EXCEPTION_H_
#define ORVA_PLATFORM_CONCURRENCY_HANDLED_EXCEPTION_H_

#include <exception>
#include <functional>
#include <string>

namespace orva::platform {

// Only inside a catch block.
inline std::string HandledExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return *e.what() != '\0' ? e.what() : "an exception without a message";
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

// Runs task; what it lets out is told, as its text, to on_error, whose owner
// logs it with the task's call, hands it to whoever waits on the task and
// ends what the task held. on_error is told even when memory has run out;
// it must not throw, and if it does, that is dropped, so that the thread
// goes on to its next step all the same.
inline void RunTellingError(const std::function<void()>& task,
                            const std::function<void(const std::string& what)>& on_error) noexcept {
  try {
    task();
  } catch (...) {
    std::string what;
    try {
      what = HandledExceptionText();
    } catch (...) {
      what = "out of memory";  // short enough to need no allocation
    }
    try {
      on_error(what);
    } catch (...) {
      // See above: the thread's next step must still run.
    }
  }
}

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_HANDLED_EXCEPTION_H_

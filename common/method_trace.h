// The entry/exit frame every remote operation and plug-in method shares: a
// trace on entry and exit, and an error frame that reports an error before it
// travels on to the caller.
#ifndef ORVA_COMMON_METHOD_TRACE_H_
#define ORVA_COMMON_METHOD_TRACE_H_

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/uVrLogging.h"

namespace orva::common {

// Logs the entry of a method when made and its exit when destroyed (also when
// the method raises); with a sender, under the calling object's class name.
class MethodTrace {
 public:
  explicit MethodTrace(std::string name) : name_(std::move(name)) {
    VarnelLog().EnterMethod(name_);
  }
  // sender_class must outlive the trace.
  MethodTrace(std::string_view sender_class, std::string name)
      : sender_(sender_class), name_(std::move(name)) {
    VarnelLog().EnterMethod(*sender_, name_);
  }
  ~MethodTrace() {
    if (sender_) {
      VarnelLog().ExitMethod(*sender_, name_);
    } else {
      VarnelLog().ExitMethod(name_);
    }
  }
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;

 private:
  std::optional<std::string_view> sender_;
  std::string name_;
};

// Runs body() and returns its result. When body raises a std::exception,
// on_error(message) runs and the same exception is raised again.
template <typename Body, typename OnError>
decltype(auto) RunInErrorFrame(Body&& body, OnError&& on_error) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    std::forward<OnError>(on_error)(e.what());
    throw;
  }
}

}  // namespace orva::common

#endif  // ORVA_COMMON_METHOD_TRACE_H_

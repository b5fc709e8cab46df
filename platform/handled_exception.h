// The text of the exception being handled, for the catch-alls that keep a
// thread going and report what ended its task.
#ifndef ORVA_PLATFORM_HANDLED_EXCEPTION_H_
#define ORVA_PLATFORM_HANDLED_EXCEPTION_H_

#include <exception>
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

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_HANDLED_EXCEPTION_H_

// Tests: the message text of the error a call raises.
#ifndef ORVA_PLATFORM_VOCABULARY_ERROR_OF_FOR_TESTS_H_
#define ORVA_PLATFORM_VOCABULARY_ERROR_OF_FOR_TESTS_H_

#include <exception>
#include <string>

namespace orva::platform::testing {

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_VOCABULARY_ERROR_OF_FOR_TESTS_H_

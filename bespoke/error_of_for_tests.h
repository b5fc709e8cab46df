// Tests of the bespoke plug-in: the message of the error a call raises.
#ifndef ORVA_BESPOKE_ERROR_OF_FOR_TESTS_H_
#define ORVA_BESPOKE_ERROR_OF_FOR_TESTS_H_

#include <exception>
#include <string>

namespace orva::bespoke::testing {

template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace orva::bespoke::testing

#endif  // ORVA_BESPOKE_ERROR_OF_FOR_TESTS_H_

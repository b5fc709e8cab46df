// The root of this system's errors. ClassName() is the class name an error
// carries when it travels to a client in an exception message.
#ifndef ORVA_PLATFORM_VOCABULARY_EXCEPTION_H_
#define ORVA_PLATFORM_VOCABULARY_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace orva::platform {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string ClassName() const { return "Exception"; }
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_VOCABULARY_EXCEPTION_H_

// The bridge's runtime failures: an error number with its text, logged by the
// failing method under its own label and never raised to the caller.
#ifndef ORVA_MUMPSBRIDGE_RUNTIME_ERROR_H_
#define ORVA_MUMPSBRIDGE_RUNTIME_ERROR_H_

#include <cstdint>
#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::mumpsbridge {

// Error numbers of the runtime failures.
enum RuntimeErrorNumber : int32_t {
  kInvalidArgument = 5,
  kOverflow = 6,
  kMissingField = 9,
  kTypeMismatch = 13,
  kLibraryNotLoaded = 48,
  kFileNotFound = 53,
  kFileAccess = 75,
  kPathNotFound = 76,
  kNoSuchElement = 91,
  kNoSuchAttribute = 94,
  kGeneralFailure = 440,
  kNoEntryPoint = 453,
};

class ERuntimeError : public platform::Exception {
 public:
  ERuntimeError(int32_t number, const std::string& text)
      : platform::Exception(text), number_(number) {}
  std::string ClassName() const override { return "ERuntimeError"; }
  int32_t number() const { return number_; }

 private:
  int32_t number_;
};

// The error log itself could not be written. This one reaches the caller of
// the bridge method: there is nowhere else to report it.
class EErrorLogFailure : public ERuntimeError {
 public:
  using ERuntimeError::ERuntimeError;
};

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_RUNTIME_ERROR_H_

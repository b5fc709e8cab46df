// Operating-system queries.
#ifndef ORVA_COMMON_VROSUTILITIES_H_
#define ORVA_COMMON_VROSUTILITIES_H_

#include <stdexcept>
#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::common {

class EOSUtilitiesError : public platform::Exception {
 public:
  using Exception::Exception;
};

// The "ProgramFilesDir" value of HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion"; "" when missing. Raises
// EOSUtilitiesError ("[OSUtilities.GetProgramFilesDir]: " and the cause).
std::string GetProgramFilesDir();

// The temporary folder as the system reports it, with a trailing "/".
std::string GetTempDir();

}  // namespace orva::common

#endif  // ORVA_COMMON_VROSUTILITIES_H_

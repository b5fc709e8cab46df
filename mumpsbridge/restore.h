// Installs MUMPS routines on the MSM server and fetches the workload
// globals. Each method logs into MSM by itself and logs its failures through
// a mumps object it creates by ProgID.
#ifndef ORVA_MUMPSBRIDGE_RESTORE_H_
#define ORVA_MUMPSBRIDGE_RESTORE_H_

#include <cstdint>
#include <string>

#include "platform/automation/auto_object.h"

namespace orva::mumpsbridge {

// Automation members: InstallMumps(sFileName, sConnection) and
// GetGlobals(sConnection), both by reference, both giving a 16-bit result.
class restore : public automation::AutoObject {
 public:
  restore();

  // 0 when the routines of the file were installed (the session is then
  // logged out), else 1. Raises EOleException when no mumps object can be made.
  int16_t InstallMumps(const std::string& sFileName, const std::string& sConnection);
  // Writes the workload globals to "bespokeglobal.log" in the product folder
  // and gives 0; 1 when the MUMPS entry or the file failed. A library that
  // will not initialise or a refused login also gives 0, with no file.
  int16_t GetGlobals(const std::string& sConnection);

 private:
  automation::DispatchPtr mumps_;
};

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_RESTORE_H_

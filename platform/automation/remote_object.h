// Internal: objects served by a local server program.
#ifndef ORVA_PLATFORM_AUTOMATION_REMOTE_OBJECT_H_
#define ORVA_PLATFORM_AUTOMATION_REMOTE_OBJECT_H_

#include <string>

#include "platform/automation/dispatch.h"

namespace orva::automation::internal {

// Starts program as a server for one object of class_id and returns its
// proxy. prog_id names the server in error texts.
DispatchPtr CreateRemoteObject(const std::string& program, const std::string& class_id,
                               const std::string& prog_id);

// Loads the library (once per process; it stays loaded) and creates an
// object of class_id through its factory.
DispatchPtr CreateInprocObject(const std::string& library, const std::string& class_id);

}  // namespace orva::automation::internal

#endif  // ORVA_PLATFORM_AUTOMATION_REMOTE_OBJECT_H_

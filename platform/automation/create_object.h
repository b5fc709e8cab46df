// Creating automation objects by ProgID, late-bound.
#ifndef ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_
#define ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_

#include <string_view>

#include "platform/automation/dispatch.h"

namespace orva::automation {

// Creates an object of the class registered under prog_id: from its
// in-process library when it has one, else in a new process of its local
// server program. Raises EOleException ("Invalid class string", "Class not
// registered", "Server execution failed", or the server's own text).
//
// An out-of-process object may be called from any thread; calls to one
// server process are serialised. When that process ends it is reaped at
// once, and every later call fails naming how it ended.
DispatchPtr CreateOleObject(std::string_view prog_id);

// Sends sig to every local server process this process started that has not
// ended: SIGHUP passes a log rotation on to them.
void SignalServerProcesses(int sig);

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_

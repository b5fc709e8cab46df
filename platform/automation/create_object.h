// Creating automation objects by ProgID, late-bound.
#ifndef ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_
#define ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/concurrency/call_context.h"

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

// Bounds the waits of this thread's calls to local server processes while
// it lives (the creation of an object included). A server that gives no
// answer within wait is ended, and the call and every later call to it fail
// with a text naming limit ("[Server] PluginWaitSeconds (120 s)", say). A
// call whose cancel token (platform/concurrency/call_context.h) is cancelled stops
// waiting at once with platform::ECallAbandoned; the answer it leaves
// behind is read and dropped by the next call to that server, and a server
// released while it still owes an answer nobody waits for is ended. Scopes
// nest; the innermost holds. Outside every scope calls wait as long as the
// server takes. The bound is part of the thread's call context
// (platform/concurrency/call_context.h), which the scope narrows; wait passes on the
// clock of env, the env of the scope's owner, which becomes the context's.
class CallWaitScope {
 public:
  CallWaitScope(std::chrono::milliseconds wait, std::string limit, platform::Env& env);
  CallWaitScope(const CallWaitScope&) = delete;
  CallWaitScope& operator=(const CallWaitScope&) = delete;

 private:
  platform::CallScope scope_;
};

// Sends sig to every local server process this process started that has not
// ended: SIGHUP passes a log rotation on to them.
void SignalServerProcesses(int sig);

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_CREATE_OBJECT_H_

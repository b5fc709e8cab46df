// What a client's call carries to the code that works for it, on the thread
// that runs it: the call's cancel token, the env its background work goes
// through (platform/concurrency/env.h) and the bound of its waits on other processes.
//
// Where it comes from: the HTTP session makes it the running thread's
// context for the length of each call (CallScope), with the server's env;
// the extraction requests narrow it with the plug-ins' wait and their
// list's env (automation::CallWaitScope). Where it is read: the statement
// watch (data/statement_watch.h), the calls to local server processes and
// their watch (platform/automation/create_object.h), the loaders' worker
// threads, the compute pool of a reply's pieces and the writers of a
// reply's stream (wire/ro_bin_server.h, wire/zlib_stream.h,
// wire/piece_deflater.h, the dataset stream of
// dataservice/OrvaDataservice_Impl.cpp), which stop when its client has
// gone. Work handed to another thread takes what it needs of it by value.
//
// The env is found one way: an owner of background work (a server, a pool,
// a list, a token) is given its env once, as a required reference, the
// program's own in main; what runs inside a call takes its call's
// (CurrentEnv()), never a default of its own.
#ifndef ORVA_PLATFORM_CONCURRENCY_CALL_CONTEXT_H_
#define ORVA_PLATFORM_CONCURRENCY_CALL_CONTEXT_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/concurrency/cancel_token.h"
#include "platform/concurrency/env.h"

namespace orva::platform {

struct CallContext {
  // Null outside a client's call.
  std::shared_ptr<CancelToken> cancel{};
  // The env of the call's owner (the HTTP server's). Null outside a
  // client's call: the process's (Env::Default()).
  Env* env = nullptr;
  // The longest each wait on a local server process may take (none: as
  // long as the server takes), and the setting it comes from, for the error
  // ("[Server] PluginWaitSeconds (120 s)", say).
  std::optional<std::chrono::milliseconds> process_wait{};
  std::string process_wait_limit{};
};

// The calling thread's context; an empty one outside every scope.
const CallContext& CurrentCall();
// The env of the calling thread's call: what runs inside a call takes its
// env from here (the HTTP session sets it to its server's); outside every
// call, the process's (Env::Default()).
Env& CurrentEnv();
// Shorthand for CurrentCall().cancel.
inline std::shared_ptr<CancelToken> CurrentCancelToken() {
  return CurrentCall().cancel;
}

// Makes context the calling thread's for the scope's life; the one before
// holds again after. Scopes nest, the innermost holding.
class CallScope {
 public:
  explicit CallScope(CallContext context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  const CallContext context_;
  const CallContext* const previous_;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_CONCURRENCY_CALL_CONTEXT_H_

#include "platform/concurrency/call_context.h"

#include <utility>

namespace orva::platform {
namespace {

// The one thread-local of a call: see the header for who sets and reads it.
thread_local const CallContext* current_call = nullptr;

}  // namespace

const CallContext& CurrentCall() {
  static const CallContext none;
  return current_call != nullptr ? *current_call : none;
}

Env& CurrentEnv() {
  const CallContext& call = CurrentCall();
  return call.env != nullptr ? *call.env : Env::Default();
}

CallScope::CallScope(CallContext context) : context_(std::move(context)), previous_(current_call) {
  current_call = &context_;
}

CallScope::~CallScope() {
  current_call = previous_;
}

}  // namespace orva::platform

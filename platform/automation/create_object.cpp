#include "platform/automation/create_object.h"

#include "platform/automation/class_registry.h"
#include "platform/automation/remote_object.h"
#include "platform/text/ansi.h"

namespace orva::automation {

DispatchPtr CreateOleObject(std::string_view prog_id) {
  const ClassRegistration reg = LookupClass(prog_id);
  if (!reg.inproc_server.empty())
    return internal::CreateInprocObject(reg.inproc_server, reg.class_id);
  // Every object of a local server gets a process of its own.
  if (!reg.instancing.empty() && !platform::SameText(reg.instancing, "Single"))
    throw EOleException("Only single-instance local servers are supported: " + reg.prog_id);
  return internal::CreateRemoteObject(reg.local_server, reg.class_id, reg.prog_id);
}

}  // namespace orva::automation

// The exports that do not touch the database: the service check and the
// web-extension switch.
#include <stdexcept>
#include <string>

#include "setup/export_frame.h"
#include "setup/service_status.h"
#include "setup/text_helpers.h"
#include "setup/uBriskCSLogging.h"
#include "setup/uVrHTTPDM.h"

namespace orva::setup {
namespace {

// Shared by ISAPILoad and ISAPIUnload. It reads ISAPI_URL and the manager password, builds the
// manager address and asks DMHTTP to switch the extension up or down. Failures land in HTTP_ERROR
// and HTTP_ERRORMSG rather than in the result.
int32_t SwitchWebExtension(InstallerVarBlock* vars, SwitchCommand command) {
  try {
    const std::string url = GetInstallerVar(vars, "ISAPI_URL", true);
    const std::string password = ManagerPassword();
    const char* form = command == SwitchCommand::kUp ? "%ISAPIURL%?Object=IsapiMan&Cmd=Up&Pw="
                                                     : "%ISAPIURL%?Object=IsapiMan&Cmd=Down&Pw=";
    const std::string address =
        ReplaceFirstStr(std::string(form) + PercentEncoded(password), "%ISAPIURL%", url);
    std::string reply;
    // When the switch is refused, the reply text goes into HTTP_ERRORMSG and the return value does
    // not change.
    if (!DMHTTP().SwitchExtension(address, command, password, reply)) {
      SetInstallerVar(vars, "HTTP_ERROR", "Y", true);
      SetInstallerVar(vars, "HTTP_ERRORMSG", reply, true);
    }
    // -1 comes back whenever no exception escaped, whether or not the switch succeeded, so callers
    // read HTTP_ERROR to tell the two apart.
    return -1;
  } catch (const std::exception& e) {
    SetInstallerVar(vars, "HTTP_ERROR", "Y", true);
    SetInstallerVar(vars, "HTTP_ERRORMSG", e.what(), true);
    return 0;
  }
}

}  // namespace

// Local machine only (""). A manager that cannot be opened is answered inside the status result
// rather than raised, so it still gives -1 with both flags "N". Only an exception gives 0.
extern "C" int32_t VrCheckForService(InstallerVarBlock* block) {
  return RunExport("VrCheckForService", block, [](ExportCall& call) -> int32_t {
    InstallerVarBlock* vars = call.block();
    try {
      // These are cleared first, so an error message left by an earlier call does not survive a
      // successful one.
      SetInstallerVar(vars, "VRSERROR", "N", false);
      SetInstallerVar(vars, "VRSERRORMSG", "", false);
      const std::string name = GetInstallerVar(vars, "SERVICE_NAME", true);
      std::string status_text;
      int error_code = 0;
      const int state = GetServiceStatus("", name, status_text, error_code);
      // Installed means any state the manager reports, stopped included. Running means only active
      // (state 4).
      SetInstallerVar(vars, "SERVICE_INSTALLED", state != kServiceUnknown ? "Y" : "N", true);
      SetInstallerVar(vars, "SERVICE_RUNNING", state == kServiceRunning ? "Y" : "N", true);
      return -1;
    } catch (const std::exception& e) {
      SetInstallerVar(vars, "VRSERROR", "Y", true);
      SetInstallerVar(vars, "VRSERRORMSG", e.what(), true);
      return 0;
    }
  });
}

extern "C" int32_t ISAPILoad(InstallerVarBlock* block) {
  return RunExport("ISAPILoad", block, [](ExportCall& call) -> int32_t {
    return SwitchWebExtension(call.block(), SwitchCommand::kUp);
  });
}

extern "C" int32_t ISAPIUnload(InstallerVarBlock* block) {
  return RunExport("ISAPIUnload", block, [](ExportCall& call) -> int32_t {
    return SwitchWebExtension(call.block(), SwitchCommand::kDown);
  });
}

}  // namespace orva::setup

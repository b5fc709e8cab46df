// The program VrEMISOrvaServerIF: the EMIS plug-in's automation server.
// SIGHUP reopens its log.
#include <string>

#include "common/uVrLogging.h"
#include "emis/plugin/EMISAPI.h"
#include "emis/plugin/lv_orva_server_if.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/automation/local_server.h"
#include "platform/os/folders.h"
#include "platform/os/profile.h"

namespace {

// "<program>.csl" in the system's log folder (that of the data service's
// [Server] LogFile) when one is set, else beside the program. Without a log
// dispatcher the plain text log is the same name with ".log".
std::string LogFileName() {
  const std::string program = orva::platform::ApplicationExeName();
  const std::string service_log =
      orva::platform::TIniFile("OrvaDataServer.INI").ReadString("Server", "LogFile", "");
  if (service_log.empty()) return orva::platform::ChangeFileExt(program, ".csl");
  return orva::platform::ExtractFilePath(service_log) +
         orva::platform::ChangeFileExt(orva::platform::ExtractFileName(program), ".csl");
}

}  // namespace

int main(int argc, char** argv) {
  namespace plugin = orva::emis::plugin;
  const int code = orva::automation::RunLocalServer(
      argc, argv, {plugin::LVOrvaServerIFClass()},
      "The EMIS LV Tessavo plugin cannot be run stand alone",
      [] {
        plugin::DMEMIS();
        orva::common::StartProgramLog(orva::common::VarnelLog(), "VrEMISOrvaServerIF",
                                      LogFileName(), orva::common::LogTransport::kAsConfigured);
      },
      [] { orva::common::ReopenLogsOnHangup(); });
  // The driver disconnects from the EMIS API before the data module and the
  // log go.
  plugin::FreeEMISAPI();
  return code;
}

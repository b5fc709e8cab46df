// The bespoke plug-in program: serves VrBespokeCOMServer.VrBespokeDataIF, one
// object per process, and ends at the last release after stopping a load
// that still runs. SIGHUP reopens its log.
#include <cstdio>
#include <exception>
#include <string>

#include "bespoke/uBespokeDataDLL.h"
#include "bespoke/ulibBespokeData.h"
#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "platform/automation/local_server.h"
#include "platform/os/folders.h"
#include "platform/os/profile.h"

namespace {

// The log lies in the data service's log folder: that of its [Server] LogFile.
// The name is the log dispatcher's; without one the plain text log is the
// same name with ".log".
std::string LogFileName() {
  orva::platform::TIniFile ini(orva::bespoke::kSettingsFileName);
  const std::string service_log = ini.ReadString("Server", "LogFile", "");
  // The data service's default log, found where the data service finds it.
  const std::string folder = orva::platform::ExtractFileDir(
      service_log.empty()
          ? orva::platform::ProductPathIn(orva::common::GetProgramFilesDir(), "OrvaDataService.csl",
                                          "OrvaDataService.log")
          : service_log);
  return folder + "/VrBespokeCOMServer.csl";
}

void StartLogging() {
  try {
    orva::common::StartProgramLog(orva::common::VarnelLog(), "VrBespokeCOMServer", LogFileName(),
                                  orva::common::LogTransport::kAsConfigured);
    orva::common::VarnelLog().Info("Starting VrBespoke COM Server");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", orva::bespoke::LogStartErrorText(e).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  orva::bespoke::BespokeDataDLL();
  const int code = orva::automation::RunLocalServer(
      argc, argv, {orva::bespoke::BespokeServerClass()},
      "The EMIS LV BespokeData Tessavo plugin cannot be run stand alone", StartLogging,
      [] { orva::common::ReopenLogsOnHangup(); });
  orva::bespoke::FreeBespokeDataDLL();
  return code;
}

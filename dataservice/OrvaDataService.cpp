// OrvaDataService: the data service program. Runs in the foreground until
// SIGTERM or SIGINT (SIGHUP reopens its log files; SIGUSR1 and SIGUSR2 are
// ignored); --install and --uninstall write and remove its systemd unit
// instead.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "common/uVrLogging.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/service_install.h"
#include "dataservice/service_unit.h"
#include "dataservice/stop_signals.h"
#include "dataservice/uServiceModule.h"
#include "platform/concurrency/env.h"
#include "platform/os/build_version.h"
#include "platform/os/command_line.h"
#include "platform/os/folders.h"

namespace {

// Not a clean stop: a supervisor can tell from the status.
[[noreturn]] void StopFailed(const std::string& text) {
  orva::common::VarnelLog().Error(text);
  std::cerr << "OrvaDataService: " << text << std::endl;
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orva;
  using namespace orva::dataservice;
  CLI::App app{std::string(kOrvaApplicationTitle) + " (service " + kOrvaServiceName + ")"};
  bool install = false;
  bool uninstall = false;
  std::string unit_dir = kDefaultUnitDir;
  std::string user = kServiceUser;
  app.set_version_flag("--version", platform::VersionLine("OrvaDataService"));
  app.add_flag("--install", install, "Write the systemd unit of the service and end");
  app.add_flag("--uninstall", uninstall, "Remove the systemd unit of the service and end");
  app.add_option("--unit-dir", unit_dir, "Folder of the systemd unit")->capture_default_str();
  app.add_option("--user", user, "With --install: the system user the service runs as")
      ->capture_default_str();
  app.footer(std::string("Settings: OrvaDataServer.INI and VarnelLogging.ini in the settings "
                         "folder $ORVA_WINDIR (default /etc/orva; now ") +
             platform::WindowsDirectory() + "). --install writes a unit for that folder.");
  if (const std::optional<int> status = platform::ParseCommandLine(app, argc, argv)) return *status;

  try {
    if (install) {
      // The unit names the settings folder it was installed for.
      const std::vector<std::string> notes = InstallService(
          unit_dir, platform::ApplicationExeName(), platform::WindowsDirectory(), user);
      std::cout << "Installed " << ServiceUnitPath(unit_dir) << "\n";
      for (const std::string& note : notes) std::cout << note << "\n";
      return 0;
    }
    if (uninstall) {
      if (UninstallService(unit_dir)) {
        std::cout << "Removed " << ServiceUnitPath(unit_dir) << "\n";
      } else {
        std::cout << "Nothing to remove: there is no " << ServiceUnitPath(unit_dir) << "\n";
      }
      return 0;
    }

    // Every thread made from here on leaves the service's signals to the main thread.
    BlockStopSignals();
    common::VarnelLog();
    // The program's env: every owner of background work is given it here.
    platform::Env& env = platform::Env::Default();
    auto module = std::make_unique<TServerDataModule>(env);
    auto service = std::make_unique<TOrvaData>(*module);
    bool started = true;
    service->ServiceStart(started);
    std::string listening =
        "Listening on port " + std::to_string(module->ROServer().port()) + " of";
    for (const std::string& address : module->ROServer().addresses()) listening += " " + address;
    std::cout << kOrvaApplicationTitle << ": " << listening << std::endl;
    NotifyReady(listening);

    WaitForStopSignal(ReopenLogOnHangup);
    NotifyStopping();
    bool stopped = true;
    service->ServiceStop(stopped);
    // Running requests get the grace period, and the open extractions'
    // plug-ins what is left of it to cancel and log out; what still runs
    // after it ends with the process, the plug-in processes first.
    const auto grace = module->StopGrace();
    const auto deadline = env.clock().Now() + grace;
    const std::string seconds = std::to_string(grace.count() / 1000);
    if (!module->ROServer().StopWithin(grace)) {
      EndPluginProcesses();
      StopFailed("Stopped with requests still running after " + seconds + " seconds");
    }
    // Server off, request lists, pool; then the service object. The log goes last.
    if (!ReleaseWithin([&] { module.reset(); }, deadline, env)) {
      StopFailed("Stopped with plug-ins still cancelling or logging out after " + seconds +
                 " seconds; their processes were ended");
    }
    service.reset();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "OrvaDataService: " << e.what() << "\n";
    return 1;
  }
}

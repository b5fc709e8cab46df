// The service host of OrvaDataService on Linux: the systemd unit that
// installs it as the service "OrvaData", readiness and stop notices to
// systemd, and the control handlers that run between start and stop.
#ifndef ORVA_DATASERVICE_USERVICEMODULE_H_
#define ORVA_DATASERVICE_USERVICEMODULE_H_

#include <csignal>
#include <string>

namespace orva::dataservice {

class TServerDataModule;

inline constexpr char kOrvaServiceName[] = "OrvaData";
inline constexpr char kOrvaServiceDisplayName[] = "Varnel Tessavo data service";
inline constexpr char kOrvaApplicationTitle[] = "Varnel Tessavo Data Service";
inline constexpr char kDefaultUnitDir[] = "/etc/systemd/system";

// The unit text: a notify service that runs exe with the Windows directory
// windir (empty: leave $ORVA_WINDIR to the environment), restarted on failure,
// started with the machine.
std::string ServiceUnitText(const std::string& exe, const std::string& windir);
// "<unit_dir>/OrvaData.service".
std::string ServiceUnitPath(const std::string& unit_dir);
// Write and remove the unit; raise std::runtime_error when they cannot.
// Removing a unit that is not there succeeds.
void InstallService(const std::string& unit_dir, const std::string& exe, const std::string& windir);
void UninstallService(const std::string& unit_dir);

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts
// afterwards, so that WaitForStopSignal receives them. Call before any thread
// is made.
void BlockStopSignals();
// Waits for SIGTERM or SIGINT; returns the signal.
int WaitForStopSignal();

// Tells systemd (when it started us) the service is ready / stopping.
void NotifyReady(const std::string& status);
void NotifyStopping();

// The service object: its handlers reload the settings and keep the RPC
// server on.
class TOrvaData {
 public:
  explicit TOrvaData(TServerDataModule& module) : module_(module) {}
  TOrvaData(const TOrvaData&) = delete;
  TOrvaData& operator=(const TOrvaData&) = delete;

  // Reloads the settings and makes sure the RPC server is active.
  void ServiceStart(bool& started);
  // Each makes sure the RPC server is active; none switches it off.
  void ServicePause(bool& paused);
  void ServiceContinue(bool& continued);
  void ServiceStop(bool& stopped);

 private:
  TServerDataModule& module_;
};

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_USERVICEMODULE_H_

// The service host of OrvaDataService on Linux: the systemd unit that
// installs it as the service "OrvaData", readiness and stop notices to
// systemd, and the control handlers that run between start and stop.
#ifndef ORVA_DATASERVICE_USERVICEMODULE_H_
#define ORVA_DATASERVICE_USERVICEMODULE_H_

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace orva::dataservice {

class TServerDataModule;

inline constexpr char kOrvaServiceName[] = "OrvaData";
inline constexpr char kOrvaServiceDisplayName[] = "Varnel Tessavo data service";
inline constexpr char kOrvaApplicationTitle[] = "Varnel Tessavo Data Service";
inline constexpr char kDefaultUnitDir[] = "/etc/systemd/system";
// The system user the installed service runs as.
inline constexpr char kServiceUser[] = "orva";
// Descriptors the installed service may open: room for its connection cap,
// the pooled database connections and the plug-in channels.
inline constexpr int kServiceFileLimit = 65536;

struct ServiceUnit {
  std::string exe;
  std::string windir;  // empty: leave $ORVA_WINDIR to the environment
  std::string user = kServiceUser;
  std::vector<std::string> writable;  // the only folders the service may write
};

// The unit text: a notify service that runs exe as user with the Windows
// directory windir, restarted on failure, started with the machine, with no
// new privileges and a read-only system but for the writable folders.
std::string ServiceUnitText(const ServiceUnit& unit);
// The folders the service writes, as the settings of the Windows directory
// name them: the log file's folder, the file cache, the bespoke output
// folders of the alias settings files in the settings folder and beside exe
// (exe's folder when none names one), and the temporary folder.
std::vector<std::string> WritableFolders(const std::string& exe);
// "<unit_dir>/OrvaData.service".
std::string ServiceUnitPath(const std::string& unit_dir);
// Write and remove the unit; raise EDataServiceError when they cannot.
// Removing a unit that is not there succeeds. Installing creates the service
// user when it is missing (as root; else it fails naming the user), and
// gives it the settings file. Writable folders that are missing are made,
// owned by the user; existing ones keep their owners. Returns a line for each
// folder the user cannot write afterwards.
std::vector<std::string> InstallService(const std::string& unit_dir, const std::string& exe, const std::string& windir,
                    const std::string& user = kServiceUser);
void UninstallService(const std::string& unit_dir);

// Blocks SIGTERM, SIGINT, SIGHUP, SIGUSR1 and SIGUSR2 in the calling thread
// and every thread it starts afterwards, so that WaitForStopSignal receives
// them. Call before any thread is made.
void BlockStopSignals();
// Waits for SIGTERM or SIGINT and returns the signal. A SIGHUP on the way
// runs on_hangup; SIGUSR1 and SIGUSR2 are ignored.
int WaitForStopSignal(const std::function<void()>& on_hangup = {});
// The SIGHUP of the running service: reopens the log files and logs that
// other settings take effect at the next start.
void ReopenLogOnHangup();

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

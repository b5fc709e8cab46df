// The service host of OrvaDataService on Linux: the systemd unit that
// installs it as the service "OrvaData", readiness and stop notices to
// systemd, and the control handlers that run between start and stop.
#ifndef ORVA_DATASERVICE_USERVICEMODULE_H_
#define ORVA_DATASERVICE_USERVICEMODULE_H_

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataservice/fServerDataModule.h"

namespace orva::dataservice {

inline constexpr char kOrvaServiceName[] = "OrvaData";
inline constexpr char kOrvaServiceDisplayName[] = "Varnel Tessavo data service";
inline constexpr char kOrvaApplicationTitle[] = "Varnel Tessavo Data Service";
inline constexpr char kDefaultUnitDir[] = "/etc/systemd/system";
// The system user the installed service runs as.
inline constexpr char kServiceUser[] = "orva";
// Descriptors the installed service may open: room for its connection cap,
// the pooled database connections and the plug-in channels.
inline constexpr int kServiceFileLimit = 65536;

// What the stop may take beyond [Server] StopGraceSeconds before systemd
// kills what is left: the cancelled extractions and the release of the pool.
inline constexpr int kStopTimeoutMarginSeconds = 30;

struct ServiceUnit {
  std::string exe;
  std::string windir;  // empty: leave $ORVA_WINDIR to the environment
  // $ProgramFiles of the service, under which the MUMPS bridge keeps its
  // product folder; empty: leave it to the environment.
  std::string program_files;
  std::string user = kServiceUser;
  // The only folders (and files) the service may write.
  std::vector<std::string> writable;
  // Home folders hidden; when something the service needs lies in one, they
  // are read-only instead, the writable folders among them excepted.
  bool hide_home = true;
  int stop_timeout_seconds = kDefaultStopGraceSeconds + kStopTimeoutMarginSeconds;
};

// The unit text: a notify service that runs exe as user with the Windows
// directory windir, reloaded (its logs reopened) by SIGHUP, restarted on
// failure, started with the machine, with no
// privileges, a private temporary folder and devices, and a read-only system
// but for the writable folders.
std::string ServiceUnitText(const ServiceUnit& unit);

struct ServiceFolders {
  std::vector<std::string> writable;
  // Whether an alias settings file names a bespoke output folder.
  bool output_named = false;
};
// The folders the service writes, as the settings of the Windows directory
// name them: the log file's folder, the file cache, the folders of the file
// databases of every data name (its ConnectionString and
// ADOConnectionstring, and the EMIS plug-in's InterBaseDatabaseName), the
// plug-in's ErrorDumpFolder, the bespoke output folders of the alias
// settings files in the settings folder, beside exe and in the bridge's
// product_folder, and product_folder itself. Raises EDataServiceError,
// naming the path, when the log file or the file cache is left to a default
// that would lie at the root of the file system (no ProgramFilesDir).
ServiceFolders WritableFolders(const std::string& exe, const std::string& product_folder);
// The file of a database kept in a file (SQLite through ODBC, native SQLite,
// embedded Firebird) that connection_string names; "" for a database on a
// server, a relative path or a text that is no connection string.
std::string DatabaseFileOf(std::string_view connection_string);
// "<unit_dir>/OrvaData.service".
std::string ServiceUnitPath(const std::string& unit_dir);
// Write and remove the unit; raise EDataServiceError when they cannot.
// Installing refuses (naming the path) a program or settings folder under
// /tmp or /var/tmp, which the unit hides, and a settings folder without its
// settings file; it creates the service user when it is missing (as root;
// else it fails naming the user), refuses (naming the folder) a program or
// settings folder the user cannot reach, gives it the settings file and
// writes the default logging settings when there are none. The unit may
// write the folders of WritableFolders and the EMIS plug-in's
// "DataClient.INI" of the settings folder. Writable folders that are missing
// are made, owned by the user; existing ones keep their owners. Returns a
// note for each folder, and each file in one, the user cannot write
// afterwards, for a "DataClient.INI" it cannot read or write, for each
// other settings file of the settings folder it cannot read, and for a
// bespoke output folder no settings name.
std::vector<std::string> InstallService(const std::string& unit_dir, const std::string& exe,
                                        const std::string& windir,
                                        const std::string& user = kServiceUser);
// Removes the unit; false when there was none.
bool UninstallService(const std::string& unit_dir);

// Blocks SIGTERM, SIGINT, SIGHUP, SIGUSR1 and SIGUSR2 in the calling thread
// and every thread it starts afterwards, so that WaitForStopSignal receives
// them. Call before any thread is made.
void BlockStopSignals();
// Waits for SIGTERM or SIGINT and returns the signal. A SIGHUP on the way
// runs on_hangup; SIGUSR1 and SIGUSR2 are ignored.
int WaitForStopSignal(const std::function<void()>& on_hangup = {});
// The SIGHUP of the running service: reopens the log files, logs that
// other settings take effect at the next start, and passes the signal on to
// the plug-in servers, which reopen theirs.
void ReopenLogOnHangup();

// Kills every plug-in server process still running (a stop past its grace).
void EndPluginProcesses();
// Runs release (the freeing of the data module, whose request lists cancel
// and log out the open requests' plug-ins) on the calling thread, and at
// deadline ends every plug-in process still running, so that the calls
// waiting on them fail and release ends. False when the deadline came first;
// when even then release does not end within a few seconds, the process
// ends with a failure status.
bool ReleaseWithin(const std::function<void()>& release,
                   std::chrono::steady_clock::time_point deadline);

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

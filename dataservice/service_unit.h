// The systemd unit that installs the data service as the service "OrvaData":
// its names and limits, and its text.
#ifndef ORVA_DATASERVICE_SERVICE_UNIT_H_
#define ORVA_DATASERVICE_SERVICE_UNIT_H_

#include <string>
#include <vector>

#include "dataservice/fServerDataModule.h"

namespace orva::dataservice {

inline constexpr char kOrvaServiceName[] = "OrvaData";
inline constexpr char kOrvaServiceDisplayName[] = "Varnel Tessavo data service";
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

// "<unit_dir>/OrvaData.service".
std::string ServiceUnitPath(const std::string& unit_dir);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_SERVICE_UNIT_H_

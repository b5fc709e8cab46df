// The settings of the EMIS plug-in for the one data name its request serves,
// read from "OrvaDataServer.INI" in the settings folder.
#ifndef ORVA_EMIS_PLUGIN_EMISCONFIG_H_
#define ORVA_EMIS_PLUGIN_EMISCONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/vrParseData.h"
#include "emis/plugin/db_interface.h"
#include "platform/vocabulary/datetime.h"

namespace orva::emis::plugin {

// Keys of the data name's section that "OrvaDataServer.INI" gains for the
// plug-in's settings that have no key of their own elsewhere.
inline constexpr std::string_view kMinimumMinutesKey = "MinimumMinutes";
inline constexpr std::string_view kInterBaseDatabaseNameKey = "InterBaseDatabaseName";
inline constexpr std::string_view kDumpLoadedXMLKey = "DumpLoadedXML";
inline constexpr std::string_view kErrorDumpFolderKey = "ErrorDumpFolder";

class TEMISConfig {
 public:
  // Takes the locale format settings of the creating thread.
  TEMISConfig();

  // Reads the data name's settings. Raises EEMISPluginError "No database
  // connection strings found for <name>in  INI file" when its
  // ADOConnectionstring is empty or missing (also for a missing file).
  void ReadSettingsForDataname(std::string_view data_name);

  // Keeps the login string; where "DataClient.INI" has a [Tessavo] section,
  // writes SQLDataSource = the login string without the text of its ninth
  // "~" token and deletes SQLUsername and SQLPassword, in the file itself.
  // Else the file stays. Raises EEMISPluginError "cannot read <path>:
  // <reason>" for a file there that cannot be read.
  void UpdateClientSettings(std::string_view login_string);

  // The login string with the ninth "~" token's text removed, separators kept.
  static std::string WithoutPasswordToken(std::string_view login_string);

  std::string ADOConnectionstring;
  common::TIntDBType IntDBType = common::TIntDBType::dbInterBase;
  DBInterface Interface = DBInterface::kFirebird;
  std::string ClassName = "Unknown";
  std::string SQLScriptPath = "Unknown";
  bool StoreFilesInDB = false;
  ::orva::FormatSettings FormatSettings;
  std::string ClientDataSource;
  int32_t MinimumMinutes = 0;
  std::string InterBaseDatabaseName;
  bool DumpLoadedXML = false;
  // Folder of the failed-record dumps; empty: the program's log folder.
  std::string ErrorDumpFolder;
};

// The process-wide settings, made on first use.
TEMISConfig& GetEMISConfig();

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_EMISCONFIG_H_

#include "emis/plugin/EMISConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/extraction_states.h"
#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "data/connection_string.h"
#include "emis/plugin/plugin_error.h"
#include "platform/profile.h"

namespace orva::emis::plugin {

namespace {

constexpr const char* kClassName = "TEMISConfig";
constexpr const char* kSettingsFile = "OrvaDataServer.INI";
constexpr const char* kClientSettingsFile = "DataClient.INI";
constexpr const char* kClientSection = "Tessavo";

}  // namespace

TEMISConfig::TEMISConfig() : FormatSettings(DefaultFormatSettings()) {}

void TEMISConfig::ReadSettingsForDataname(std::string_view data_name) {
  platform::TIniFile ini(kSettingsFile);
  const std::string name(data_name);
  common::MethodTrace trace(kClassName, "ReadSettingsForDataname");
  common::VarnelLog().Info("DataName", name);

  std::string error;
  ADOConnectionstring = data::ReadADOConnectionString(ini, name, error);
  if (!error.empty()) throw EEMISPluginError(error);
  IntDBType = static_cast<common::TIntDBType>(
      ini.ReadInteger(name, "IntDBType", common::ToInt(common::TIntDBType::dbInterBase)));
  Interface = static_cast<DBInterface>(
      ini.ReadInteger(name, "Interface", common::ToInt(DBInterface::kFirebird)));
  ClassName = ini.ReadString(name, "ClassName", "Unknown");
  SQLScriptPath = ini.ReadString("Paths", "SQLScriptPath", "Unknown");
  StoreFilesInDB = ini.ReadBool("Paths", "StoreFilesInDB", false);
  MinimumMinutes = ini.ReadInteger(name, kMinimumMinutesKey, 0);
  InterBaseDatabaseName = ini.ReadString(name, kInterBaseDatabaseNameKey, "");
  DumpLoadedXML = ini.ReadBool(name, kDumpLoadedXMLKey, false);
  ErrorDumpFolder = ini.ReadString(name, kErrorDumpFolderKey, "");

  common::VarnelLog().Info("ConnectionString", data::ConnectionStringForLog(ADOConnectionstring));
  common::VarnelLog().Info("IntDBType", common::ToInt(IntDBType));
  common::VarnelLog().Info("DBInterface", common::ToInt(Interface));
  common::VarnelLog().Info("ClassName", ClassName);
  common::VarnelLog().Info("SQLScriptPath", SQLScriptPath);
}

std::string TEMISConfig::WithoutPasswordToken(std::string_view login_string) {
  // Tokens run up to the next "~"; the ninth one's text goes, whatever else
  // the string holds, and so does nothing when there are fewer tokens.
  size_t start = 0;
  for (int token = 1; token < 9; ++token) {
    size_t sep = login_string.find('~', start);
    if (sep == std::string_view::npos) return std::string(login_string);
    start = sep + 1;
  }
  size_t end = login_string.find('~', start);
  std::string out(login_string.substr(0, start));
  if (end != std::string_view::npos) out.append(login_string.substr(end));
  return out;
}

void TEMISConfig::UpdateClientSettings(std::string_view login_string) {
  ClientDataSource = std::string(login_string);
  // Written in place: the installed service may write this one file of the
  // settings folder, not the folder itself.
  platform::TIniFile ini(kClientSettingsFile, platform::IniSave::kInPlace);
  // A file that cannot be read would pass for one without the section.
  const int fd = open(ini.FileName().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  } else if (errno != ENOENT) {
    throw EEMISPluginError("cannot read " + ini.FileName() + ": " + std::strerror(errno));
  }
  if (!ini.SectionExists(kClientSection)) return;
  ini.WriteString(kClientSection, "SQLDataSource", WithoutPasswordToken(login_string));
  ini.DeleteKey(kClientSection, "SQLUsername");
  ini.DeleteKey(kClientSection, "SQLPassword");
}

TEMISConfig& GetEMISConfig() {
  static TEMISConfig config;
  return config;
}

}  // namespace orva::emis::plugin

#include "emis/plugin/EMISConfig.h"

#include <optional>
#include <string>

#include "common/extraction_states.h"
#include "common/method_trace.h"
#include "common/uVrLogging.h"
#include "data/connection_string.h"
#include "emis/plugin/plugin_error.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"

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

namespace {

// The line's end as it has it: "\r\n", "\n" or none (the file's last line).
std::string_view LineEnd(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return "";
}

// A value as the profile files store it: quoted when reading would trim or
// unquote it.
std::string StoredValue(std::string_view value) {
  const bool quoted =
      !value.empty() && (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' ||
                         value.back() == '\t' ||
                         (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                          value.back() == value.front()));
  return quoted ? "\"" + std::string(value) + "\"" : std::string(value);
}

// The client settings' text with [Tessavo] SQLDataSource set to value and
// without SQLUsername and SQLPassword; nullopt when there is no [Tessavo]
// section. Lines are taken as the profile files take them (names without
// regard to case, blanks around them ignored, ";" and "#" lines comments,
// repeated sections as one); every other line stays as it was, line end
// included. A new SQLDataSource goes after the first section's last key.
std::optional<std::string> WithClientDataSource(std::string_view text, std::string_view value) {
  const std::string_view eol =
      text.find('\n') == std::string_view::npos || text.find("\r\n") != std::string_view::npos
          ? "\r\n"
          : "\n";
  const std::string stored = StoredValue(value);
  std::string out;
  int sections = 0;  // [Tessavo] sections met so far
  bool in_section = false;
  bool written = false;
  size_t insert_at = 0;  // after the first section's header or last key
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(at, end - at);
    std::string_view t = platform::Trim(line);
    if (at == 0 && t.starts_with("\xEF\xBB\xBF")) t = platform::Trim(t.substr(3));
    at = end;
    const size_t close = t.find(']');
    if (t.starts_with('[') && close != std::string_view::npos) {
      in_section = platform::SameText(platform::Trim(t.substr(1, close - 1)), kClientSection);
      out += line;
      if (in_section && ++sections == 1) insert_at = out.size();
      continue;
    }
    const size_t eq = t.find('=');
    const bool key_line = in_section && !t.empty() && t.front() != ';' && t.front() != '#' &&
                          eq != std::string_view::npos;
    if (key_line) {
      const std::string_view key = platform::Trim(t.substr(0, eq));
      if (platform::SameText(key, "SQLUsername") || platform::SameText(key, "SQLPassword"))
        continue;
      if (platform::SameText(key, "SQLDataSource")) {
        // One value, in the first line that had one; repeats go.
        if (!written) out += std::string(key) + "=" + stored + std::string(LineEnd(line));
        written = true;
        continue;
      }
    }
    out += line;
    if (key_line && sections == 1) insert_at = out.size();
  }
  if (sections == 0) return std::nullopt;
  if (!written) {
    std::string added = "SQLDataSource=" + stored + std::string(eol);
    if (insert_at > 0 && out[insert_at - 1] != '\n') added = std::string(eol) + added;
    out.insert(insert_at, added);
  }
  return out;
}

}  // namespace

void TEMISConfig::UpdateClientSettings(std::string_view login_string) {
  ClientDataSource = std::string(login_string);
  const std::string path =
      platform::IncludeTrailingPathDelimiter(platform::WindowsDirectory()) + kClientSettingsFile;
  const std::string value = WithoutPasswordToken(login_string);
  if (value.find_first_of("\r\n") != std::string::npos)
    throw EEMISPluginError("Unable to write to " + path + ": invalid name or value");
  // Read and written in place through one descriptor: the installed service
  // may write this one file of the settings folder, not the folder itself,
  // and what is written goes to the file that was read, whatever is put at
  // its name meanwhile. A file that cannot be read would pass for one
  // without the section.
  std::optional<platform::InPlaceFile> file;
  std::optional<std::string> text;
  try {
    file.emplace(path, platform::InPlaceFile::Missing::kLeave);
    if (!file->Exists()) return;
    text = WithClientDataSource(file->Read(), value);
  } catch (const platform::EPrivateFileError& e) {
    throw EEMISPluginError("cannot read " + path + ": " + e.Reason());
  }
  if (!text) return;
  try {
    file->Rewrite(*text);
  } catch (const platform::EPrivateFileError& e) {
    throw EEMISPluginError("Unable to write to " + path + ": " + e.Reason());
  }
}

TEMISConfig& GetEMISConfig() {
  static TEMISConfig config;
  return config;
}

}  // namespace orva::emis::plugin

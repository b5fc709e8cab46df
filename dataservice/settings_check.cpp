#include "dataservice/settings_check.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/ansi.h"
#include "platform/folders.h"
#include "platform/numconv.h"
#include "platform/profile.h"

namespace orva::dataservice {

namespace {

struct KnownSection {
  std::string_view name;
  std::vector<std::string_view> keys;  // empty: [Databases], checked apart
};

// The sections of the service and its plug-ins, with the keys they read.
const std::vector<KnownSection>& KnownSections() {
  static const std::vector<KnownSection> sections = {
      {"Databases", {}},
      {"HostInterface", {"ClassName"}},
      {"Server",
       {"Port", "ListenAddress", "LogFile", "MaxPoolSize", "PoolTimeoutSeconds", "MaxRequestSizeMB",
        "ReadTimeoutSeconds", "IdleSeconds", "MaxRequestMemoryMB", "PoolWaitSeconds",
        "MaxConnections", "StopGraceSeconds", "PluginWaitSeconds", "CommandTimeoutSeconds",
        "SlowRequestSeconds", "MinRequestBytesPerSecond"}},
      {"Paths", {"SQLScriptPath", "StoreFilesInDB"}},
      {"Security", {"MessageKey", "IdentifierPassPhrase"}},
      {"Bespoke", {"AllowedClasses"}},
  };
  return sections;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return platform::AsciiSameText(n, name); });
}

// Whether text can key the envelope's cipher: hexadecimal digits only, at
// least one byte's worth.
bool IsHexKeyText(const std::string& text) {
  return text.size() >= 2 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

// Notes on the keys of [Databases] other than Count and 1 to Count.
void CheckDatabaseKeys(const platform::TIniFile& ini, std::vector<std::string>& notes) {
  const int32_t count = ini.ReadInteger("Databases", "Count", 0);
  for (const std::string& key : ini.ReadSection("Databases")) {
    int32_t i = 0;
    if (platform::AsciiSameText(key, "Count") ||
        (platform::TryStrToInt(key, i) && i >= 1 && i <= count && std::to_string(i) == key))
      continue;
    notes.push_back("[Databases] " + key + "=" +
                    platform::EscapeControlChars(ini.ReadString("Databases", key, "")) + " in " +
                    ini.FileName() + " is neither Count nor a data name numbered 1 to Count (" +
                    std::to_string(count) + "); it is ignored");
  }
}

void CheckKeys(const platform::TIniFile& ini, const std::string& section, const KnownSection& known,
               std::vector<std::string>& notes) {
  const bool secret = platform::AsciiSameText(known.name, "Security");
  for (const std::string& key : ini.ReadSection(section)) {
    if (std::any_of(known.keys.begin(), known.keys.end(),
                    [&](std::string_view k) { return platform::AsciiSameText(k, key); }))
      continue;
    // A misspelt [Security] key may hold a key or pass phrase: its value is not shown.
    const std::string shown =
        secret ? key : key + "=" + platform::EscapeControlChars(ini.ReadString(section, key, ""));
    notes.push_back("[" + section + "] " + shown + " in " + ini.FileName() +
                    " is not a setting of [" + std::string(known.name) + "]; it is ignored");
  }
}

}  // namespace

SettingsCheck CheckSettingsFile(const platform::TIniFile& ini, uint16_t default_port) {
  SettingsCheck check;
  check.port = default_port;
  check.refusal = ini.ReadFailure();
  if (!check.refusal.empty()) return check;
  if (!platform::FileExists(ini.FileName())) {
    check.refusal = "There is no settings file " + ini.FileName() +
                    ": the service needs at least its [Security] MessageKey";
    return check;
  }

  // The data names listed, whose sections the plug-ins read.
  std::vector<std::string> data_names;
  const int32_t count = ini.ReadInteger("Databases", "Count", 0);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string name = ini.ReadString("Databases", std::to_string(i), "");
    if (!name.empty()) data_names.push_back(name);
  }
  for (const std::string& section : ini.ReadSections()) {
    const auto known = std::find_if(
        KnownSections().begin(), KnownSections().end(),
        [&](const KnownSection& k) { return platform::AsciiSameText(k.name, section); });
    if (known != KnownSections().end()) {
      if (known->keys.empty()) {
        CheckDatabaseKeys(ini, check.notes);
      } else {
        CheckKeys(ini, section, *known, check.notes);
      }
    } else if (!Contains(data_names, section)) {
      std::string keys;
      for (const std::string& key : ini.ReadSection(section))
        keys += (keys.empty() ? "" : ", ") + key;
      check.notes.push_back("[" + section + "] in " + ini.FileName() +
                            " is neither a section of the service nor a data name of "
                            "[Databases]; its keys are ignored" +
                            (keys.empty() ? std::string() : " (" + keys + ")"));
    }
  }

  // A port that cannot be read would have the service listen where no
  // client looks.
  const std::string port_text(platform::Trim(ini.ReadString("Server", "Port", "")));
  int32_t port = default_port;
  if (!port_text.empty() && (!platform::TryStrToInt(port_text, port) || port < 1 || port > 65535)) {
    check.refusal = "[Server] Port=" + platform::EscapeControlChars(port_text) + " in " +
                    ini.FileName() + " is not a port number (1 to 65535)";
  } else {
    check.port = static_cast<uint16_t>(port);
  }
  const std::string key = ini.ReadString("Security", "MessageKey", "");
  if (!check.refusal.empty()) {
    // The port's refusal stands.
  } else if (key.empty()) {
    check.refusal = "[Security] MessageKey is not set in " + ini.FileName() +
                    ": no client could read a reply without it";
  } else if (!IsHexKeyText(key)) {
    // The key itself is a secret: only the setting is named.
    check.refusal = "[Security] MessageKey in " + ini.FileName() +
                    " is not a hexadecimal key (two or more of the digits 0-9 and A-F): no client "
                    "could read a reply with it";
  }
  check.pass_phrase_set = !ini.ReadString("Security", "IdentifierPassPhrase", "").empty();

  return check;
}

}  // namespace orva::dataservice

#include "dataservice/settings_check.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/uVrLogging.h"
#include "data/connection_string.h"
#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::dataservice {

namespace {

// Words in a key's name that say its value is a secret.
constexpr std::string_view kSecretWords[] = {"Key", "Pass", "Pwd", "Secret", "Phrase"};
// The digits of the key the reporting clients ship with: a shorter one is soon found.
constexpr size_t kLeastKeyDigits = 8;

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

// The keys of a data name's section: the service's connection, the
// plug-ins' connection and the EMIS plug-in's own.
const std::vector<std::string_view>& DataNameKeys() {
  static const std::vector<std::string_view> keys = {
      "ConnectionString", "ADOConnectionstring",   "IntDBType",     "Interface",      "ClassName",
      "MinimumMinutes",   "InterBaseDatabaseName", "DumpLoadedXML", "ErrorDumpFolder"};
  return keys;
}

bool Holds(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](std::string_view k) { return platform::AsciiSameText(k, key); });
}

// Whether a key's name says its value is a secret: a key, a pass phrase, a
// password.
bool NamesASecret(std::string_view key) {
  return std::any_of(std::begin(kSecretWords), std::end(kSecretWords),
                     [&](std::string_view w) { return platform::AsciiContainsText(key, w); });
}

// "key=value" as a note shows it: the value on one line, a password in it
// left out, and no value at all in [Security] or of a key that names a secret.
std::string Shown(std::string_view section, const std::string& key, const std::string& value) {
  if (platform::AsciiSameText(section, "Security") || NamesASecret(key)) return key;
  return key + "=" + platform::EscapeControlChars(data::ConnectionStringForLog(value));
}

// " (a setting of [Server])" for a key another section takes; "" else.
std::string WhereItBelongs(std::string_view section, const std::string& key) {
  for (const KnownSection& k : KnownSections()) {
    if (!platform::AsciiSameText(k.name, section) && Holds(k.keys, key))
      return " (a setting of [" + std::string(k.name) + "])";
  }
  return Holds(DataNameKeys(), key) ? " (a setting of a data name's section)" : "";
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
    notes.push_back("[Databases] " + Shown("Databases", key, ini.ReadString("Databases", key, "")) +
                    " in " + ini.FileName() +
                    " is neither Count nor a data name numbered 1 to Count (" +
                    std::to_string(count) + "); it is ignored");
  }
}

// Notes on the keys of section that are not among keys; whose names them
// ("[Server]", "a data name's section").
void CheckKeys(const platform::TIniFile& ini, const std::string& section,
               const std::vector<std::string_view>& keys, const std::string& whose,
               std::vector<std::string>& notes) {
  for (const std::string& key : ini.ReadSection(section)) {
    if (Holds(keys, key)) continue;
    notes.push_back("[" + section + "] " + Shown(section, key, ini.ReadString(section, key, "")) +
                    " in " + ini.FileName() + " is not a setting of " + whose +
                    WhereItBelongs(section, key) + "; it is ignored");
  }
}

// A note for each key and section given again: the first is read.
void CheckRepeats(const platform::TIniFile& ini, std::vector<std::string>& notes) {
  for (const platform::IniRepeat& r : ini.Repeats()) {
    const std::string at = " in " + ini.FileName() + " (line " + std::to_string(r.line) + ")";
    const std::string first = std::to_string(r.first_line);
    if (r.key.empty()) {
      notes.push_back("[" + r.section + "]" + at + " repeats the section of line " + first +
                      ": its keys are read as that section's, and a key given in both keeps the "
                      "first value");
    } else {
      notes.push_back("[" + r.section + "] " + Shown(r.section, r.key, r.value) + at +
                      " repeats the key of line " + first + "; it is ignored: the first is used");
    }
  }
}

// The first data name's connection is the one every call takes before its
// operation runs, through the ADO driver: anything else fails every call.
std::string FirstDataNameRefusal(const platform::TIniFile& ini, const std::string& name) {
  const std::string text = ini.ReadString(name, "ConnectionString", "");
  const std::string why = ": " + name +
                          ", the first data name of [Databases], is the connection every call "
                          "takes, which must be an ADO one";
  if (platform::Trim(text).empty())
    return "[" + name + "] ConnectionString is not set in " + ini.FileName() + why;
  std::string driver;
  try {
    driver = data::ParseConnectionString(text).driver_id;
  } catch (const std::exception&) {
    // An unknown driver id: not ADO either.
  }
  if (driver == data::kDriverAdo) return "";
  return "[" + name + "] ConnectionString in " + ini.FileName() +
         " is not an ADO connection string (ADO?...)" + why;
}

// An address of a ListenAddress entry as the system binds it: its family,
// bytes and interface (0: none).
struct ListenAddress {
  std::string text;  // as listed
  int family = AF_UNSPEC;
  std::array<unsigned char, 16> bytes{};
  unsigned scope = 0;
  bool Same(const ListenAddress& o) const {
    return family == o.family && bytes == o.bytes && scope == o.scope;
  }
  bool Wildcard() const {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
  }
  bool LinkLocal() const {
    return family == AF_INET6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
  }
};

// Why the system refuses a socket bound to a, on any free port (an address
// of no interface here, one of a family it lacks); "" when it binds.
std::string BindFailure(const ListenAddress& a) {
  const int fd = socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int rc;
  if (a.family == AF_INET) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, a.bytes.data(), sizeof in.sin_addr);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
  } else {
    // As the server binds it: IPv6 alone.
    const int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, a.bytes.data(), sizeof in6.sin6_addr);
    in6.sin6_scope_id = a.scope;
    rc = bind(fd, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
  }
  const int err = errno;
  close(fd);
  return rc == 0 ? "" : std::strerror(err);
}

// Why entry cannot be listened on alongside the ones before it; "" when it can.
std::string ListenEntryFault(const std::string& entry, std::vector<ListenAddress>& before) {
  const std::string quoted = "\"" + entry + "\"";
  const size_t percent = entry.find('%');
  const std::string host = entry.substr(0, percent);
  ListenAddress a;
  a.text = entry;
  if (inet_pton(AF_INET, host.c_str(), a.bytes.data()) == 1 && percent == std::string::npos) {
    a.family = AF_INET;
  } else if (inet_pton(AF_INET6, host.c_str(), a.bytes.data()) == 1) {
    a.family = AF_INET6;
  } else {
    return (entry.empty() ? std::string("an empty entry") : quoted) +
           " is not an IPv4 or IPv6 address (the setting takes one, or several separated by "
           "commas)";
  }
  if (a.LinkLocal()) {
    if (percent == std::string::npos) {
      return quoted + " is a link-local address without its network interface (" + entry +
             "%<interface>)";
    }
    const std::string interface = entry.substr(percent + 1);
    a.scope = if_nametoindex(interface.c_str());
    char name[IF_NAMESIZE];
    int32_t index = 0;
    if (a.scope == 0 && platform::TryStrToInt(interface, index) && index > 0 &&
        if_indextoname(static_cast<unsigned>(index), name) != nullptr)
      a.scope = static_cast<unsigned>(index);
    if (a.scope == 0) {
      return quoted + " names no network interface of this machine (\"" + interface + "\")";
    }
  }
  for (const ListenAddress& b : before) {
    if (b.Same(a)) return quoted + " is listed twice (the service listens on an address once)";
    if (b.family == a.family && (a.Wildcard() || b.Wildcard())) {
      const ListenAddress& every = a.Wildcard() ? a : b;
      const ListenAddress& one = a.Wildcard() ? b : a;
      return "\"" + every.text + "\" listens on every " + (a.family == AF_INET ? "IPv4" : "IPv6") +
             " address, \"" + one.text + "\" among them (list the one or the other)";
    }
  }
  if (const std::string why = BindFailure(a); !why.empty()) {
    return quoted + " cannot be listened on: " + why;
  }
  before.push_back(a);
  return "";
}

}  // namespace

std::vector<std::string> ReadListenAddresses(const std::string& text, std::string& why) {
  std::vector<std::string> addresses;
  std::vector<ListenAddress> parsed;
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string entry(platform::Trim(text.substr(at, comma - at)));
    why = ListenEntryFault(entry, parsed);
    if (!why.empty()) return {};
    addresses.push_back(entry);
    if (comma == std::string::npos) return addresses;
    at = comma + 1;
  }
}

std::vector<std::string> CheckLoggingSettings(const platform::TIniFile& ini) {
  std::vector<std::string> notes;
  if (!ini.ReadFailure().empty()) return notes;
  CheckRepeats(ini, notes);
  using common::LogLevel;
  const std::pair<LogLevel, const char*> levels[] = {{LogLevel::kError, "errors"},
                                                     {LogLevel::kWarning, "warnings"},
                                                     {LogLevel::kInformation, "information"},
                                                     {LogLevel::kDetail, "detail"}};
  std::string range;
  for (const auto& [level, name] : levels)
    range += (range.empty() ? "" : ", ") + std::to_string(static_cast<int>(level)) + " " + name;
  for (const std::string& section : ini.ReadSections()) {
    if (!ini.ValueExists(section, "Level")) continue;
    const std::optional<int32_t> level = ini.TryReadInteger(section, "Level");
    if (level && std::any_of(std::begin(levels), std::end(levels),
                             [&](const auto& l) { return static_cast<int>(l.first) == *level; }))
      continue;
    notes.push_back("[" + section + "] Level=" +
                    platform::EscapeControlChars(ini.ReadString(section, "Level", "")) + " in " +
                    ini.FileName() + " is not a logging level (" + range + ")");
  }
  return notes;
}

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
    if (name.empty()) continue;
    data_names.push_back(name);
    if (!ini.SectionExists(name)) {
      check.notes.push_back("[Databases] " + std::to_string(i) + "=" +
                            platform::EscapeControlChars(name) + " in " + ini.FileName() +
                            " names a data name without its section [" + name +
                            "]: it has no connection");
    }
  }
  CheckRepeats(ini, check.notes);
  for (const std::string& section : ini.ReadSections()) {
    const auto known = std::find_if(
        KnownSections().begin(), KnownSections().end(),
        [&](const KnownSection& k) { return platform::AsciiSameText(k.name, section); });
    if (known != KnownSections().end()) {
      if (known->keys.empty()) {
        CheckDatabaseKeys(ini, check.notes);
      } else {
        CheckKeys(ini, section, known->keys, "[" + std::string(known->name) + "]", check.notes);
      }
    } else if (Contains(data_names, section)) {
      CheckKeys(ini, section, DataNameKeys(), "a data name's section", check.notes);
    } else {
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
  } else if (key.size() < kLeastKeyDigits) {
    check.notes.push_back("[Security] MessageKey in " + ini.FileName() +
                          " is shorter than eight hexadecimal digits: a key that short is soon "
                          "found by trying each one");
  }
  if (check.refusal.empty()) {
    const std::string listen(platform::Trim(ini.ReadString("Server", "ListenAddress", "")));
    std::string why;
    if (!listen.empty()) check.listen_addresses = ReadListenAddresses(listen, why);
    if (!why.empty()) {
      check.refusal = "[Server] ListenAddress=" + platform::EscapeControlChars(listen) + " in " +
                      ini.FileName() + ": " + why;
    }
  }
  const std::string first = count >= 1 ? ini.ReadString("Databases", "1", "") : "";
  if (check.refusal.empty() && !first.empty()) check.refusal = FirstDataNameRefusal(ini, first);
  check.pass_phrase_set = !ini.ReadString("Security", "IdentifierPassPhrase", "").empty();

  return check;
}

}  // namespace orva::dataservice

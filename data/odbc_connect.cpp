#include "data/odbc_connect.h"

#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "data/data_error.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

constexpr const char* kFreeTdsDriver = "FreeTDS";

// An ODBC value, braced when it holds characters that would end or quote it.
std::string OdbcValue(const std::string& v) {
  if (v.find_first_of(";{}=") == std::string::npos &&
      (v.empty() || (v.front() != ' ' && v.back() != ' '))) {
    return v;
  }
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

void Append(std::string& out, const std::string& name, const std::string& value) {
  out += name + "=" + OdbcValue(value) + ";";
}

// The first non-empty value among the names.
std::string First(const ConnectionSpec& spec, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::string v = spec.Get(n);
    if (!v.empty()) return v;
  }
  return {};
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (platform::SameText(name, n)) return true;
  }
  return false;
}

// "SQLOLEDB.1" -> "SQLOLEDB"; "SQLNCLI10" -> "SQLNCLI".
std::string ProviderFamily(std::string provider) {
  provider = platform::AsciiUpper(provider);
  size_t dot = provider.find('.');
  if (dot != std::string::npos) provider.resize(dot);
  if (provider.rfind("SQLNCLI", 0) == 0) return "SQLNCLI";
  return provider;
}

int LoginTimeout(const ConnectionSpec& spec) {
  int32_t t;
  std::string v = First(spec, {"Connect Timeout", "ConnectTimeout", "Connection Timeout"});
  if (!v.empty() && platform::TryStrToInt(v, t) && t >= 0) return t;
  return 15;
}

// The environment's name of the character type locale, as setlocale
// resolves "".
std::string EnvironmentCtypeName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "C";
}

// The PostgreSQL drivers' connection settings, under either of their names.
bool IsSettingsKey(const std::string& name) {
  return platform::SameText(name, "ConnSettings") || platform::SameText(name, "A6");
}

// A code set's name as PostgreSQL compares encoding names: lower case,
// letters and digits only.
std::string CodeSetKey(const std::string& code_set) {
  std::string out;
  for (char c : code_set) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
  }
  return out;
}

// PostgreSQL's name of a code set (as CodeSetKey gives it); nullptr for one
// not known here.
const char* PostgresEncodingOf(const std::string& key) {
  // clang-format off
  static const std::pair<const char*, const char*> kEncodings[] = {
      {"utf8", "UTF8"},
      {"iso88591", "LATIN1"},   {"iso88592", "LATIN2"},   {"iso88593", "LATIN3"},
      {"iso88594", "LATIN4"},   {"iso88595", "ISO_8859_5"}, {"iso88596", "ISO_8859_6"},
      {"iso88597", "ISO_8859_7"}, {"iso88598", "ISO_8859_8"}, {"iso88599", "LATIN5"},
      {"iso885910", "LATIN6"},  {"iso885913", "LATIN7"},  {"iso885914", "LATIN8"},
      {"iso885915", "LATIN9"},  {"iso885916", "LATIN10"},
      {"koi8r", "KOI8R"},       {"koi8u", "KOI8U"},
      {"eucjp", "EUC_JP"},      {"euckr", "EUC_KR"},      {"euccn", "EUC_CN"},
      {"euctw", "EUC_TW"},      {"gb18030", "GB18030"},   {"gbk", "GBK"},
      {"big5", "BIG5"},         {"sjis", "SJIS"},
  };
  // clang-format on
  for (const auto& [name, encoding] : kEncodings) {
    if (key == name) return encoding;
  }
  return nullptr;
}

// text as the driver's decoding of an unbraced value gives it back: a blank
// as "+", every other byte but letters, digits and "_" as %XX.
std::string DriverEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// statement run by the driver before the user's own settings, whose value
// keeps its meaning: a value sent braced is taken as it stands, so the
// statement goes in front of it as it stands; an unbraced one is decoded by
// the driver, so the statement goes in front in the encoded form, the user's
// text after it read exactly as before. The driver reads the last value of
// either name.
void AddSetting(ConnectionSpec& spec, const std::string& statement) {
  std::string* value = nullptr;
  for (auto& [name, v] : spec.pairs) {
    if (IsSettingsKey(name)) value = &v;
  }
  if (value == nullptr) {
    spec.pairs.emplace_back("ConnSettings", DriverEncoded(statement));
  } else if (OdbcValue(*value).starts_with('{')) {
    *value = statement + ";" + *value;
  } else {
    *value = DriverEncoded(statement) + "%3B" + *value;
  }
}

}  // namespace

ConnectEntry PrepareConnects(ConnectionSpec& spec, const std::string& locale_name,
                             bool locale_loads) {
  const std::string driver = spec.Get("Driver");
  if (platform::AsciiContainsText(driver, "sqlite"))
    return ConnectEntry::kConnectAndDisconnectAlone;
  if (!platform::AsciiContainsText(driver, "postgres")) return ConnectEntry::kSideBySide;
  for (const auto& [name, value] : spec.pairs) {
    if (IsSettingsKey(name) && platform::AsciiContainsText(value, "client_encoding")) {
      return ConnectEntry::kSideBySide;
    }
  }
  const size_t dot = locale_name.find('.');
  std::string code_set = dot == std::string::npos ? "" : locale_name.substr(dot + 1);
  const std::string bare = CodeSetKey(code_set.substr(0, code_set.find('@')));
  if (bare == "utf8") {
    AddSetting(spec, "SET client_encoding TO 'UTF8'");
    return ConnectEntry::kSideBySide;
  }
  // A locale that does not load leaves the process's locale as it is, its
  // name freed by no call; "C" and "POSIX" are the library's own constants.
  if (!locale_loads || locale_name == "C" || locale_name == "POSIX") {
    return ConnectEntry::kSideBySide;
  }
  // The driver reads the code set from the name, modifier and all.
  const char* encoding = PostgresEncodingOf(CodeSetKey(code_set));
  if (encoding == nullptr) return ConnectEntry::kConnectAlone;
  AddSetting(spec, std::string("SET client_encoding TO '") + encoding + "'");
  return ConnectEntry::kSideBySide;
}

// Each name is tried once, one at a time: a locale freed on two threads at
// once frees the library's shared data of it unlocked, as far as a race
// detector can tell.
bool LocaleLoads(const std::string& name) {
  static std::mutex* mu = new std::mutex;  // never destroyed: connects run at exit
  static auto* known = new std::map<std::string, bool>;
  // Locales are looked for under LOCPATH too.
  const char* path = std::getenv("LOCPATH");
  const std::string key = std::string(path == nullptr ? "" : path) + '\n' + name;
  std::lock_guard<std::mutex> lock(*mu);
  auto it = known->find(key);
  if (it != known->end()) return it->second;
  locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
  if (loc != locale_t{}) freelocale(loc);
  known->emplace(key, loc != locale_t{});
  return loc != locale_t{};
}

OdbcTarget OdbcTargetFor(const ConnectionSpec& spec) {
  const std::string locale_name = EnvironmentCtypeName();
  return OdbcTargetFor(spec, locale_name, LocaleLoads(locale_name));
}

OdbcTarget OdbcTargetFor(const ConnectionSpec& given, const std::string& locale_name,
                         bool locale_loads) {
  ConnectionSpec spec = given;
  OdbcTarget target;
  target.entry = PrepareConnects(spec, locale_name, locale_loads);
  target.login_timeout = LoginTimeout(spec);
  std::string provider = First(spec, {"AuxDriver", "Provider"});
  std::string family = provider.empty() ? "MSDASQL" : ProviderFamily(provider);
  std::string& out = target.connection_string;

  if (family == "SQLOLEDB" || family == "SQLNCLI") {
    target.sql_server = true;
    Append(out, "Driver", kFreeTdsDriver);
    std::string server = First(spec, {"Server", "Data Source", "Address", "Addr"});
    if (server == "(local)" || server == "." || server.empty()) server = "localhost";
    // "host,port" names the port; "host\instance" is kept for the driver.
    size_t comma = server.find(',');
    if (comma != std::string::npos) {
      Append(out, "Server", server.substr(0, comma));
      Append(out, "Port", server.substr(comma + 1));
    } else {
      Append(out, "Server", server);
      std::string port = spec.Get("Port");
      if (!port.empty()) Append(out, "Port", port);
    }
    std::string db = First(spec, {"Database", "Initial Catalog"});
    if (!db.empty()) Append(out, "Database", db);
    std::string integrated = First(spec, {"Integrated Security", "Trusted_Connection"});
    if (platform::SameText(integrated, "SSPI") || platform::SameText(integrated, "true") ||
        platform::SameText(integrated, "yes")) {
      Append(out, "Trusted_Connection", "Yes");
    } else {
      std::string user = First(spec, {"UserID", "User ID", "UID", "User Name", "User"});
      if (!user.empty()) Append(out, "UID", user);
      std::string pwd = First(spec, {"Password", "PWD"});
      if (spec.Has("Password") || spec.Has("PWD")) Append(out, "PWD", pwd);
    }
    std::string app = spec.Get("Application Name");
    if (!app.empty()) Append(out, "APP", app);
    return target;
  }

  if (family == "MSDASQL") {
    // Extended Properties carries an ODBC string of its own.
    std::string extended = spec.Get("Extended Properties");
    for (const auto& [name, value] : spec.pairs) {
      if (IsOneOf(name, {"AuxDriver", "Provider", "Persist Security Info", "Extended Properties",
                         "Connect Timeout", "ConnectTimeout", "Connection Timeout"})) {
        continue;
      }
      if (platform::SameText(name, "Data Source")) {
        Append(out, "DSN", value);
      } else if (IsOneOf(name, {"User ID", "UserID"})) {
        Append(out, "UID", value);
      } else if (platform::SameText(name, "Password")) {
        Append(out, "PWD", value);
      } else if (platform::SameText(name, "Initial Catalog")) {
        Append(out, "Database", value);
      } else {
        Append(out, name, value);
      }
    }
    if (!extended.empty()) {
      out += extended;
      if (out.back() != ';') out += ';';
    }
    return target;
  }

  throw EDatabaseError("Provider \"" + provider + "\" is not supported");
}

}  // namespace orva::data

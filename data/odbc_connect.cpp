#include "data/odbc_connect.h"

#include <cstdlib>

#include "data/data_error.h"
#include "platform/ansi.h"
#include "platform/numconv.h"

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

}  // namespace

bool SerializedConnects(ConnectionSpec& spec, const std::string& locale_name) {
  const std::string driver = spec.Get("Driver");
  if (platform::AsciiContainsText(driver, "sqlite")) return true;
  if (!platform::AsciiContainsText(driver, "postgres")) return false;
  std::string settings = spec.Get("ConnSettings");
  if (platform::AsciiContainsText(settings, "client_encoding")) return false;
  const size_t dot = locale_name.find('.');
  // A name without a code set stays the library's own constant: none freed.
  if (dot == std::string::npos) return false;
  std::string code_set = platform::AsciiLower(locale_name.substr(dot + 1));
  code_set = code_set.substr(0, code_set.find('@'));
  if (code_set != "utf-8" && code_set != "utf8") return true;
  if (!settings.empty() && settings.back() != ';') settings += ';';
  spec.Set("ConnSettings", settings + "SET client_encoding TO 'UTF8'");
  return false;
}

OdbcTarget OdbcTargetFor(const ConnectionSpec& given) {
  ConnectionSpec spec = given;
  OdbcTarget target;
  target.serialized = SerializedConnects(spec, EnvironmentCtypeName());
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

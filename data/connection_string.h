// Connection strings: the pool's form ("ADO?AuxDriver=MSDASQL;Driver=SQLite3;
// Database=/x.db;") and the OLE DB form of ADO ("Provider=SQLOLEDB.1;Data
// Source=S;Initial Catalog=D;User ID=u;Password=p").
#ifndef ORVA_DATA_CONNECTION_STRING_H_
#define ORVA_DATA_CONNECTION_STRING_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::platform {
class TIniFile;
}  // namespace orva::platform

namespace orva::data {

// Driver ids of the pool's form.
inline constexpr std::string_view kDriverAdo = "ADO";
inline constexpr std::string_view kDriverIbx = "IBX";
inline constexpr std::string_view kDriverDbx = "DBX";

// A parsed connection string: the driver id and the name=value pairs in their
// order. Names compare without regard to case.
struct ConnectionSpec {
  std::string driver_id;  // "ADO", "IBX" or "DBX"
  std::vector<std::pair<std::string, std::string>> pairs;

  bool Has(std::string_view name) const;
  // The value of the first pair of that name; empty when there is none.
  std::string Get(std::string_view name) const;
  // Replaces the value of the first pair of that name, or appends the pair.
  void Set(std::string_view name, std::string value);
  void Remove(std::string_view name);
};

// Parses either form. A text with a driver id before "?" is the pool's form
// (pairs ended by ";", values taken as written); any other text is an OLE DB
// string for the "ADO" driver (values may be quoted with " or '). Raises
// EDatabaseError for an unknown driver id.
ConnectionSpec ParseConnectionString(std::string_view text);

// The pool's form of a spec: id, "?", then name=value; for every pair.
std::string FormatConnectionString(const ConnectionSpec& spec);

// True for pair names that hold a secret (Password, PWD, ... without regard to case).
bool IsPasswordKey(std::string_view name);

// The text with every password value left out ("Password=;"), for logs and
// messages. Works on both forms and on ODBC strings; keeps everything else.
std::string ConnectionStringForLog(std::string_view text);

// The "ADOConnectionstring" of a data name's section in ini. With none, ""
// and error_text says so (the text callers raise); else error_text is "".
std::string ReadADOConnectionString(const platform::TIniFile& ini, const std::string& data_name,
                                    std::string& error_text);

}  // namespace orva::data

#endif  // ORVA_DATA_CONNECTION_STRING_H_

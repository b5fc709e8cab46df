// The ODBC connection-string templates of the set-up library's two ways of
// logging in, kept in the settings file so an installation (or a test) can
// point them at any driver. Placeholders <server>, <database>, <user> and
// <password> are filled from installer variables.
#ifndef ORVA_SETUP_CONNECTION_TEMPLATE_H_
#define ORVA_SETUP_CONNECTION_TEMPLATE_H_

#include <string>
#include <string_view>

#include "data/connection_string.h"

namespace orva::setup {

inline constexpr std::string_view kSetupSettingsFile = "VrBriskZeosLib.ini";
inline constexpr std::string_view kConnectionSection = "Connection";
inline constexpr std::string_view kDefaultSqlLoginTemplate =
    "Driver=FreeTDS;Server=<server>;Database=<database>;UID=<user>;PWD=<password>;";
inline constexpr std::string_view kDefaultIntegratedTemplate =
    "Driver=FreeTDS;Server=<server>;Database=<database>;";

struct ConnectionTemplates {
  std::string sql_login = std::string(kDefaultSqlLoginTemplate);
  std::string integrated_security = std::string(kDefaultIntegratedTemplate);
};

// [Connection] SQLLogin and IntegratedSecurity of "VrBriskZeosLib.ini" in the
// settings folder; the defaults for what is missing.
ConnectionTemplates ReadConnectionTemplates();

struct LoginValues {
  std::string server;
  std::string database;
  std::string user;
  std::string password;
};

// The template read as ODBC pairs (values may be braced, "}}" inside braces
// is "}"), with the placeholders in each value replaced by the login values.
// The values are never parsed again, so they cannot add pairs; the ODBC
// driver gets them quoted by the data layer. Raises data::EDatabaseError for
// a template that is not a list of name=value pairs.
data::ConnectionSpec FillConnectionTemplate(std::string_view tmpl, const LoginValues& values);

// The filled pairs as an ODBC text, every value in braces and password
// values left out; for traces.
std::string ConnectionTextForLog(const data::ConnectionSpec& spec);

}  // namespace orva::setup

#endif  // ORVA_SETUP_CONNECTION_TEMPLATE_H_

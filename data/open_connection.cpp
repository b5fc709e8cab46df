/*
 * Opens a connection by driver id, handing the connection text and spec to the ODBC, Firebird or
 * SQLite opener. From a spec the text is formatted anew; from a text the spec is parsed and the
 * text is passed on as written.
 */
#include "data/connection.h"
#include "data/data_error.h"
#include "data/drivers.h"

namespace orva::data {

std::unique_ptr<Connection> OpenConnection(const ConnectionSpec& spec) {
  std::string text = FormatConnectionString(spec);
  if (spec.driver_id == kDriverAdo) return OpenOdbcConnection(std::move(text), spec);
  if (spec.driver_id == kDriverIbx) return OpenFirebirdConnection(std::move(text), spec);
  if (spec.driver_id == kDriverDbx) return OpenSqliteConnection(std::move(text), spec);
  throw EDatabaseError("Unknown driver \"" + spec.driver_id + "\"");
}

std::unique_ptr<Connection> OpenConnection(std::string_view connection_string) {
  ConnectionSpec spec = ParseConnectionString(connection_string);
  std::string text(connection_string);
  if (spec.driver_id == kDriverAdo) return OpenOdbcConnection(std::move(text), std::move(spec));
  if (spec.driver_id == kDriverIbx) return OpenFirebirdConnection(std::move(text), std::move(spec));
  // Any driver id other than the two above opens SQLite here, where the spec overload raises
  // instead.
  return OpenSqliteConnection(std::move(text), std::move(spec));
}

}  // namespace orva::data

// The ODBC connection string an "ADO" spec stands for (internal to data/).
#ifndef ORVA_DATA_ODBC_CONNECT_H_
#define ORVA_DATA_ODBC_CONNECT_H_

#include <string>

#include "data/connection_string.h"

namespace orva::data {

// How a driver's connects and disconnects are entered. Each driver entered
// alone has a lock of its own, so that one never waits on another's server.
enum class ConnectEntry {
  kSideBySide,
  // The connect alone (the PostgreSQL drivers under a code set they cannot
  // be given).
  kConnectAlone,
  // The connect, its first information calls and the disconnect alone (the
  // SQLite driver).
  kConnectAndDisconnectAlone,
};

struct OdbcTarget {
  std::string connection_string;  // for SQLDriverConnect
  bool sql_server = false;        // a SQL Server provider (FreeTDS)
  int login_timeout = 15;         // seconds
  ConnectEntry entry = ConnectEntry::kSideBySide;
};

// How connects and disconnects of the driver named are entered, the spec
// given what lets them run side by side. The SQLite ODBC driver changes a
// list of its connections unlocked. The PostgreSQL ODBC drivers derive the
// client encoding from the environment's locale by setlocale(LC_CTYPE, ""),
// whose returned name the same call on another thread frees, unless their
// connection settings (ConnSettings, or A6) set it: they are given the
// encoding they would derive, in front of the user's own settings, which
// keep their meaning; a locale that does not load frees nothing and needs
// none. Only a code set without a PostgreSQL name known here connects
// alone. locale_name: the environment's name of the character type locale
// (LC_ALL, LC_CTYPE or LANG); locale_loads: whether that locale loads.
ConnectEntry PrepareConnects(ConnectionSpec& spec, const std::string& locale_name,
                             bool locale_loads);

// Whether the locale of that name loads (as LC_CTYPE), without touching the
// process's own.
bool LocaleLoads(const std::string& name);

// The provider (AuxDriver of the pool's form, Provider of the OLE DB form;
// MSDASQL when none is named) decides: SQLOLEDB, SQLOLEDB.1, SQLNCLI (any
// version) go to the FreeTDS driver with server, port, database, user,
// password and integrated security; MSDASQL passes the other pairs on (Data
// Source as DSN, User ID as UID, Password as PWD). Raises EDatabaseError for
// other providers.
// The environment's locale decides how the PostgreSQL drivers connect (see
// PrepareConnects).
OdbcTarget OdbcTargetFor(const ConnectionSpec& spec);
OdbcTarget OdbcTargetFor(const ConnectionSpec& spec, const std::string& locale_name,
                         bool locale_loads);

}  // namespace orva::data

#endif  // ORVA_DATA_ODBC_CONNECT_H_

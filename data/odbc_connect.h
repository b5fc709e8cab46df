// The ODBC connection string an "ADO" spec stands for (internal to data/).
#ifndef ORVA_DATA_ODBC_CONNECT_H_
#define ORVA_DATA_ODBC_CONNECT_H_

#include <string>

#include "data/connection_string.h"

namespace orva::data {

struct OdbcTarget {
  std::string connection_string;  // for SQLDriverConnect
  bool sql_server = false;        // a SQL Server provider (FreeTDS)
  int login_timeout = 15;         // seconds
  // The driver's connect and disconnect must not run on two threads at once
  // (see SerializedConnects).
  bool serialized = false;
};

// Whether connects and disconnects of the driver named must be entered one
// at a time. The SQLite ODBC driver changes a list of its connections
// unlocked. The PostgreSQL ODBC drivers derive the client encoding from the
// environment's locale by setlocale(LC_CTYPE, ""), whose returned name the
// same call on another thread frees, unless the connection settings set it;
// where the locale has a code set they are given the encoding they would
// derive (UTF-8), so that they do not call it, and are entered alone only
// for another code set. locale_name: the environment's name of the
// character type locale (LC_ALL, LC_CTYPE or LANG).
bool SerializedConnects(ConnectionSpec& spec, const std::string& locale_name);

// The provider (AuxDriver of the pool's form, Provider of the OLE DB form;
// MSDASQL when none is named) decides: SQLOLEDB, SQLOLEDB.1, SQLNCLI (any
// version) go to the FreeTDS driver with server, port, database, user,
// password and integrated security; MSDASQL passes the other pairs on (Data
// Source as DSN, User ID as UID, Password as PWD). Raises EDatabaseError for
// other providers.
OdbcTarget OdbcTargetFor(const ConnectionSpec& spec);

}  // namespace orva::data

#endif  // ORVA_DATA_ODBC_CONNECT_H_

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
};

// The provider (AuxDriver of the pool's form, Provider of the OLE DB form;
// MSDASQL when none is named) decides: SQLOLEDB, SQLOLEDB.1, SQLNCLI (any
// version) go to the FreeTDS driver with server, port, database, user,
// password and integrated security; MSDASQL passes the other pairs on (Data
// Source as DSN, User ID as UID, Password as PWD). Raises EDatabaseError for
// other providers.
OdbcTarget OdbcTargetFor(const ConnectionSpec& spec);

}  // namespace orva::data

#endif  // ORVA_DATA_ODBC_CONNECT_H_

// The driver entry points behind OpenConnection (internal to data/).
#ifndef ORVA_DATA_DRIVERS_H_
#define ORVA_DATA_DRIVERS_H_

#include <memory>
#include <string>

#include "data/connection.h"

namespace orva::data {

// "ADO": OLE DB providers mapped onto ODBC drivers.
std::unique_ptr<Connection> OpenOdbcConnection(std::string connection_string, ConnectionSpec spec);
// "IBX": the Firebird client library.
std::unique_ptr<Connection> OpenFirebirdConnection(std::string connection_string,
                                                   ConnectionSpec spec);
// "DBX": SQLite.
std::unique_ptr<Connection> OpenSqliteConnection(std::string connection_string,
                                                 ConnectionSpec spec);
// Settings of the process's SQLite library, made once before its first use:
// by the native driver, or by the SQLite ODBC driver, which shares it.
void PrepareSqlite();

}  // namespace orva::data

#endif  // ORVA_DATA_DRIVERS_H_

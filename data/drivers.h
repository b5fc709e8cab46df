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
// A SQLite database file that is missing made empty, readable by its owner
// only whatever the umask, before a driver creates it: the database holds
// patient data, and SQLite gives its journals the database file's mode.
// Names that are no file (":memory:", "file:" URIs) are left alone.
void CreateSqliteFileIfMissing(const std::string& path);
// How long, in milliseconds, a SQLite connection waits for a lock another
// holds: a statement's command time-out, or 30 s without one.
int SqliteLockWaitMs(int command_timeout_seconds);

}  // namespace orva::data

#endif  // ORVA_DATA_DRIVERS_H_

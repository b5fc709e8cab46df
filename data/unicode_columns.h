// Whether a text column keeps characters beyond the ANSI code page, for
// loaders that must say when a value cannot be stored as it is.
#ifndef ORVA_DATA_UNICODE_COLUMNS_H_
#define ORVA_DATA_UNICODE_COLUMNS_H_

#include <memory>
#include <string_view>

#include "data/connection.h"

namespace orva::data {

// True when a wide value bound to the column over this connection is stored
// with every character: every SQLite text; PostgreSQL texts in a UTF8
// database; SQL Server's nchar, nvarchar and ntext; for other databases the
// columns reported as wide. Never on Firebird, whose connection speaks
// WIN1252. Precondition: connection is not null.
bool ColumnHoldsUnicode(const std::shared_ptr<Connection>& connection, std::string_view table,
                        std::string_view column);

}  // namespace orva::data

#endif  // ORVA_DATA_UNICODE_COLUMNS_H_

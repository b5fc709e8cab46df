/*
 * Decides whether a column stores wide text from the server's DBMS name, upper-cased and matched
 * by substring in a fixed order. SQLite and Firebird answer without a query. PostgreSQL and SQL
 * Server each run one catalogue query through FirstValue, and other servers use the connection's
 * field list.
 */
#include "data/unicode_columns.h"

#include <string>

#include "data/dataset.h"
#include "platform/text/ansi.h"

namespace orva::data {
namespace {

// The first column of the first row of a query; "" when it gives no row.
std::string FirstValue(const std::shared_ptr<Connection>& connection, const std::string& sql,
                       std::string_view table = {}, std::string_view column = {}) {
  Dataset ds(connection, sql);
  // Only the SQL Server query has two parameters; the PostgreSQL query has none, so nothing is
  // bound for it.
  if (ds.params().Count() == 2) {
    ds.params()[0].SetValue(Variant(std::string(table)));
    ds.params()[1].SetValue(Variant(std::string(column)));
  }
  ds.Open();
  return ds.Eof() || ds.Fields(0).IsNull() ? std::string() : ds.Fields(0).AsString();
}

}  // namespace

bool ColumnHoldsUnicode(const std::shared_ptr<Connection>& connection, std::string_view table,
                        std::string_view column) {
  const std::string dbms = platform::AsciiUpper(connection->DbmsName());
  if (dbms.find("SQLITE") != std::string::npos) return true;
  if (dbms.find("FIREBIRD") != std::string::npos || connection->DriverId() == kDriverIbx)
    return false;
  if (dbms.find("POSTGRESQL") != std::string::npos) {
    // The database's encoding decides for every column, so table and column are not used.
    return platform::AsciiSameText(
        FirstValue(connection,
                   "SELECT pg_encoding_to_char(encoding) FROM pg_database "
                   "WHERE datname = current_database()"),
        "UTF8");
  }
  if (dbms.find("SQL SERVER") != std::string::npos) {
    const std::string type =
        platform::AsciiLower(FirstValue(connection,
                                        "SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
                                        "WHERE TABLE_NAME = :t AND COLUMN_NAME = :c",
                                        table, column));
    // A column the catalogue lacks gives "" and so false.
    return type == "nchar" || type == "nvarchar" || type == "ntext";
  }
  // The first field whose name matches case-insensitively decides.
  for (const FieldDef& f : connection->GetTableFields(table))
    if (platform::AsciiSameText(f.name, column)) return f.data_type == ftWideString;
  return false;
}

}  // namespace orva::data

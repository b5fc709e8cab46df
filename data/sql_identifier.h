// Names that go into SQL text unquoted (target tables, packet columns) must be
// regular identifiers, so that no request or extract can change what a
// statement does.
#ifndef ORVA_DATA_SQL_IDENTIFIER_H_
#define ORVA_DATA_SQL_IDENTIFIER_H_

#include <string_view>

namespace orva::data {

// A regular identifier: a letter or "_" first, then letters, digits, "_",
// "@", "#" and "$" (ASCII only). With qualified, several such parts joined by
// single dots (schema.table).
bool IsSqlIdentifier(std::string_view name, bool qualified);

}  // namespace orva::data

#endif  // ORVA_DATA_SQL_IDENTIFIER_H_

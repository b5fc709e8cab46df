// Names that go into SQL text (target tables, packet columns) must be plain
// identifiers, so that no request or extract can change what a statement does.
#ifndef ORVA_BESPOKE_SQL_IDENTIFIER_H_
#define ORVA_BESPOKE_SQL_IDENTIFIER_H_

#include <string_view>

namespace orva::bespoke {

// Letters, digits, "_", "$" and "#"; with qualified, several such parts
// joined by single dots (schema.table).
bool IsSqlIdentifier(std::string_view name, bool qualified);

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_SQL_IDENTIFIER_H_

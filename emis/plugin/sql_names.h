// Names that come from a request and go into SQL text.
#ifndef ORVA_EMIS_PLUGIN_SQL_NAMES_H_
#define ORVA_EMIS_PLUGIN_SQL_NAMES_H_

#include <string>
#include <string_view>

namespace orva::emis::plugin {

// True for a table name that may stand unquoted in a statement: one or more
// parts joined by single dots, each of letters, digits, "_", "$" and "#", not
// beginning with a digit or "$".
bool IsSafeTableName(std::string_view name);

// Raises EEMISPluginError "Invalid target table name (<name>)" unless
// IsSafeTableName; an empty name passes (it loads nothing).
void CheckTargetTableName(std::string_view name);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_SQL_NAMES_H_

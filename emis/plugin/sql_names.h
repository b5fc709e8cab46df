// Names that come from a request and go into SQL text.
#ifndef ORVA_EMIS_PLUGIN_SQL_NAMES_H_
#define ORVA_EMIS_PLUGIN_SQL_NAMES_H_

#include <string_view>

namespace orva::emis::plugin {

// Raises EEMISPluginError "Invalid target table name (<name>)" unless name is
// a (schema-qualified) regular identifier; an empty name passes (it loads
// nothing).
void CheckTargetTableName(std::string_view name);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_SQL_NAMES_H_

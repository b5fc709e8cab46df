/*
 * Rejects a request's target table name unless it is empty or an identifier, before it reaches SQL
 * text.
 */
#include "emis/plugin/sql_names.h"

#include <string>

#include "data/sql_identifier.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

void CheckTargetTableName(std::string_view name) {
  if (!name.empty() && !data::IsSqlIdentifier(name, true)) {
    throw EEMISPluginError("Invalid target table name (" + std::string(name) + ")");
  }
}

}  // namespace orva::emis::plugin

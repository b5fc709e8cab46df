#include "emis/plugin/sql_names.h"

#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '#';
}

}  // namespace

bool IsSafeTableName(std::string_view name) {
  if (name.empty()) return false;
  bool part_start = true;
  for (char c : name) {
    if (c == '.') {
      if (part_start) return false;  // empty part
      part_start = true;
      continue;
    }
    if (!IsNameChar(c)) return false;
    if (part_start && ((c >= '0' && c <= '9') || c == '$')) return false;
    part_start = false;
  }
  return !part_start;
}

void CheckTargetTableName(std::string_view name) {
  if (!name.empty() && !IsSafeTableName(name)) {
    throw EEMISPluginError("Invalid target table name (" + std::string(name) + ")");
  }
}

}  // namespace orva::emis::plugin

/*
 * Accepts letters, digits, "_", "$" and "#"; with qualified a dot may end a non-empty part, so
 * "dbo.T" passes while "dbo.", ".T", "a..b" and "" fail.
 */
#include "bespoke/sql_identifier.h"

namespace orva::bespoke {

bool IsSqlIdentifier(std::string_view name, bool qualified) {
  bool part_empty = true;
  for (const char c : name) {
    if (c == '.' && qualified && !part_empty) {
      part_empty = true;
      continue;
    }
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$' || c == '#';
    if (!ok) return false;
    part_empty = false;
  }
  return !part_empty;
}

}  // namespace orva::bespoke

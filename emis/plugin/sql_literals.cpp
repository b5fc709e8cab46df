/*
 * Turns request values into SQL literal text: text is cut to a width and quoted, a fixed-length
 * date is reordered by position for the database type, and a double becomes fixed two-decimal text
 * or raises EEMISPluginError.
 */
#include "emis/plugin/sql_literals.h"

#include <charconv>
#include <cmath>

#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

std::string QuoteSQLText(std::string_view value, int32_t width) {
  if (value.empty()) return "NULL";
  // Width counts bytes, and the cut comes before apostrophes are doubled, so "ab'cd" with width 3
  // keeps "ab'" and becomes 'ab'''.
  if (width > 0 && value.size() > static_cast<size_t>(width)) value = value.substr(0, width);
  // Inside a '...' literal only the apostrophe is special; " stays as it is.
  return "'" + common::ReplaceAllStr(value, "'", "''") + "'";
}

std::string QuoteSQLDate(std::string_view text, common::TIntDBType int_db_type) {
  // Only the length is checked: positions 0-1, 3-4 and 6-9 are taken whatever the separators hold,
  // so "25/12/2006" gives '25.12.2006' for dbSQLServerUK.
  if (text.size() != 10) return "NULL";
  const std::string_view day = text.substr(0, 2), month = text.substr(3, 2),
                         year = text.substr(6, 4);
  std::string out = int_db_type == common::TIntDBType::dbSQLServerUK
                        ? std::string(day) + "." + std::string(month) + "." + std::string(year)
                        : std::string(month) + "/" + std::string(day) + "/" + std::string(year);
  return QuoteSQLText(out, 0);
}

std::string SQLFloat(double value, std::string_view field) {
  if (!std::isfinite(value)) {
    throw EEMISPluginError("The value of " + std::string(field) + " is not a finite number (" +
                           (std::isnan(value) ? "NaN"
                            : value < 0       ? "-Infinity"
                                              : "Infinity") +
                           ")");
  }
  // Room for the largest double in fixed notation: 309 digits, sign, point, two decimals.
  char buf[320];
  // to_chars ignores the locale and rounds the exact binary value, so -1.005, stored just below
  // that number, is written as -1.00.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) throw EEMISPluginError("Cannot write the value of " + std::string(field));
  return std::string(buf, end);
}

}  // namespace orva::emis::plugin

// The SQL literals the EMIS loaders write into their statements.
#ifndef ORVA_EMIS_PLUGIN_SQL_LITERALS_H_
#define ORVA_EMIS_PLUGIN_SQL_LITERALS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/vrParseData.h"

namespace orva::emis::plugin {

// NULL for an empty value; else the first width characters (all when width
// is 0), apostrophes doubled, between single quotes.
std::string QuoteSQLText(std::string_view value, int32_t width);
// A 10-character day/month/year text as 'dd.mm.yyyy' for dbSQLServerUK and
// 'mm/dd/yyyy' for every other type (by position); NULL for any other length.
std::string QuoteSQLDate(std::string_view text, common::TIntDBType int_db_type);
// Fixed-point text with two decimals and "." whatever the locale, exact for
// every finite value. Raises EEMISPluginError naming the field for NaN and
// the infinities.
std::string SQLFloat(double value, std::string_view field);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_SQL_LITERALS_H_

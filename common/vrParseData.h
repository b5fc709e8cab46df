// SQL literals, and texts turned into dates, numbers and identifiers.
#ifndef ORVA_COMMON_VRPARSEDATA_H_
#define ORVA_COMMON_VRPARSEDATA_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/variant.h"

namespace orva::common {

// The invalid-date value of IntDateToDateTime and DBDateStrToDateTime.
inline constexpr TDateTime kInvalidDate = -70000;

// Database types: the IntDBType of a query-function request and of the
// plug-in's settings, which carry it as its number.
enum class TIntDBType : int32_t {
  dbInformix = 0,
  dbInterBase = 1,
  dbSQLServer = 2,
  dbParadox = 3,
  dbMySQL = 4,
  dbSQLServerUK = 5,
};

// The quote-escaped text in single quotes; NULL (bare) when that text is empty.
std::string SQLStr(std::string_view s);
// "." read as "/", then day/month/year text to a date Variant; Null when empty
// or not a date.
Variant StrToDateTimeVar(std::string_view s);
// An integer Variant; Null when empty or not an integer.
Variant StrToIntVar(std::string_view s);
// True when s begins with a capital "Y".
bool YNToBool(std::string_view s);
// "True" or "False".
std::string BoolToTrueFalse(bool b);
// Days of month in year; month 0 is December of the year before. Every year
// divisible by 4 is a leap year. 0 for a month outside 0..12.
int16_t DaysInMonth(int32_t month, int32_t year);
// Whole years, months and days from start_date to end_date (times ignored).
// A failure leaves the outputs as they were and goes to the log.
void GetPeriod(TDateTime start_date, TDateTime end_date, uint16_t& years, uint16_t& months,
               int16_t& days);
// Raises EConvertError for an invalid day.
TDateTime MakeDate(int32_t year, int32_t month, int32_t day);
// Eight digits yyyymmdd (day or month "00" read as "01") to a date Variant;
// Null otherwise.
Variant YYYYMMDDToDateVar(std::string_view s);
// Whole minutes of dt counted toward zero.
int32_t DateTimeToMinutes(TDateTime dt);
// yyyymmdd as a number to a date; kInvalidDate when it is none.
TDateTime IntDateToDateTime(int32_t n);
// Value of c in the identifier alphabet: "1"-"9" 1-9, "?" 10, "@" 11,
// "A"-"Z" 12-37, "a"-"z" 38-63, anything else 0.
int Base64CharValue(char c);
// Four identifier characters, the first most significant; 0 for any other length.
int32_t DecodeBase64ID(std::string_view s);
// A date in the layout of a database type (quotes ignored); kInvalidDate
// when it is none.
TDateTime DBDateStrToDateTime(std::string_view s, TIntDBType db_type);

}  // namespace orva::common

#endif  // ORVA_COMMON_VRPARSEDATA_H_

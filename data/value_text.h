// Date-time parts and ISO texts shared by the drivers (internal to data/).
#ifndef ORVA_DATA_VALUE_TEXT_H_
#define ORVA_DATA_VALUE_TEXT_H_

#include <string>
#include <string_view>

#include "data/field.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

// The Julian day of TDateTime 0 (1899-12-30), for dates SQLite keeps as numbers.
constexpr double kJulianOfZeroDate = 2415018.5;

inline bool IsDateType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}
inline bool IsIntegerType(TFieldType t) {
  return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}
inline bool IsDecimalType(TFieldType t) {
  return t == ftBCD || t == ftCurrency || t == ftFMTBcd;
}

// A text value read from a database: the ANSI string when the code page
// holds every character (the bytes as ever), else the text itself as a wide
// string, so that no character is lost on the way to the client.
Variant TextValueOfUtf8(std::string_view utf8);
void TextValueOfWide(std::u16string_view wide, Variant& out);

// An integer as a field of integer type t holds it: varInteger within 32
// bits (except for ftLargeint), else varInt64.
Variant IntegerValue(TFieldType t, int64_t v);

// Raises EDatabaseError: the column holds value (as the database shows it),
// which its field type cannot hold exactly.
[[noreturn]] void FailValueNotHeld(const FieldDef& column, std::string_view value);
// A number of a column of integer, float or decimal type, as SQLite keeps
// it or as its driver hands it over as text: taken exactly (an integer from
// an integral number, a float from a number it holds without loss, a decimal
// with every digit). Anything else, a fraction in an integer column or a
// text that is no number, raises EDatabaseError naming the column and the
// value.
Variant NumberTextValue(std::string_view text, const FieldDef& column);
// The same for a number SQLite keeps as a 64-bit integer or a double.
Variant NumberValue(int64_t v, const FieldDef& column);
Variant NumberValue(double v, const FieldDef& column);

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// The day number of dt (also before 1899) and the time of day in
// milliseconds (from the fraction's magnitude), rounded to the millisecond so
// that 23:59:59.9996 is the next day at 0.
struct DayAndTime {
  double days = 0;
  int ms = 0;
};
DayAndTime SplitDayAndTime(TDateTime dt);

DateTimeParts SplitDateTime(TDateTime dt);
// False when the parts are out of range.
bool JoinDateTime(const DateTimeParts& p, TDateTime& out);

// The date and time texts found in databases that keep dates as text: a date
// "YYYY-MM-DD", "YYYY/MM/DD", "MM/DD/YYYY" or "DD.MM.YYYY", alone or followed
// by a blank (or "T" after a year-first date) and a time; a time alone. A time
// is "HH:MM[:SS[.fff]]", after a date also with a zone suffix ("Z",
// "+01:00"), which is not kept. Months, days and hours may have one digit;
// blanks around the text are ignored. False for anything else.
bool ParseDateTimeText(std::string_view text, TDateTime& out);
// The date of a Julian day, the form SQLite keeps numeric dates in, on
// either side of 1899-12-30 (before it the day counts down and the time of
// day still counts up), to the millisecond. False for a day outside
// 0001-01-01 .. 9999-12-31.
bool JulianDayToDateTime(double julian, TDateTime& out);
// Raises EDatabaseError: the column holds a number (as the database shows
// it) that is no date in range.
[[noreturn]] void FailNumberIsNoDate(const std::string& column, std::string_view number);
// Raises EDatabaseError: the column holds a text (UTF-8) that is no date or
// time in range.
[[noreturn]] void FailTextIsNoDate(const std::string& column, std::string_view text);
// A date or time column's value that SQLite keeps as the UTF-8 text: a date
// in one of the forms above, NULL for a blank text, and a plain number as
// the Julian day SQLite keeps numeric dates as. Anything else, a number
// outside the date range too, raises EDatabaseError naming the column and
// the text.
Variant DateTextValue(std::string_view text, const std::string& column);
// "YYYY-MM-DD" for ftDate, "HH:MM:SS[.fff]" for ftTime, else "YYYY-MM-DD HH:MM:SS[.fff]".
std::string FormatIsoDateTime(TDateTime dt, TFieldType type);

}  // namespace orva::data

#endif  // ORVA_DATA_VALUE_TEXT_H_

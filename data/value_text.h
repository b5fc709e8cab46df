// Date-time parts and ISO texts shared by the drivers (internal to data/).
#ifndef ORVA_DATA_VALUE_TEXT_H_
#define ORVA_DATA_VALUE_TEXT_H_

#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/field_type.h"

namespace orva::data {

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

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (or "T" between), "HH:MM[:SS[.fff]]".
bool ParseIsoDateTime(std::string_view text, TDateTime& out);
// "YYYY-MM-DD" for ftDate, "HH:MM:SS[.fff]" for ftTime, else "YYYY-MM-DD HH:MM:SS[.fff]".
std::string FormatIsoDateTime(TDateTime dt, TFieldType type);

}  // namespace orva::data

#endif  // ORVA_DATA_VALUE_TEXT_H_

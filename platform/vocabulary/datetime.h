// The platform date-time: a double whose integer part counts days from
// 30 December 1899 and whose fraction is the time of day; with the calendar
// conversions, format patterns and text-to-date conversion of the regional
// settings.
#ifndef ORVA_PLATFORM_VOCABULARY_DATETIME_H_
#define ORVA_PLATFORM_VOCABULARY_DATETIME_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vocabulary/exception.h"

namespace orva {

using TDateTime = double;

// The platform's conversion error ("'x' is not a valid date" and the like).
class EConvertError : public platform::Exception {
 public:
  using Exception::Exception;
};

// Regional settings used by the format and conversion functions.
struct FormatSettings {
  char date_separator = '/';
  char time_separator = ':';
  std::string short_date_format = "dd/mm/yyyy";
  std::string long_date_format = "dd mmmm yyyy";
  std::string short_time_format = "hh:nn";
  std::string long_time_format = "hh:nn:ss";
  std::string time_am = "AM";
  std::string time_pm = "PM";
  char decimal_separator = '.';
  // Two-digit years read by StrToDate fall within this many years before the
  // current year and the rest of the century after it.
  int two_digit_year_century_window = 50;
  std::string short_month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string long_month_names[12] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
  std::string short_day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::string long_day_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};
};

// The process-wide regional settings (English/UK by default).
const FormatSettings& DefaultFormatSettings();

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// Raises EConvertError for an invalid date.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// A date (whole days) and a time of day as one value. Before the zero date
// the time is taken away, so that the day's fraction still reads as the time.
TDateTime JoinDateAndTime(TDateTime date, TDateTime time);
// Both round dt to whole milliseconds first, so a time within half a
// millisecond of midnight belongs to the next day in both.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);

TDateTime Now();
TDateTime Date();

// The platform's format patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz am/pm a/p ampm c ddddd dddddd t tt / : "quoted" 'quoted'.
std::string FormatDateTime(std::string_view format, TDateTime dt,
                           const FormatSettings& fs = DefaultFormatSettings());
// Short date, then long time when the time is not midnight.
std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime dt, const FormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const FormatSettings& fs = DefaultFormatSettings());

// Text to date-time in the short date format's day/month/year order, with an
// optional time; raises EConvertError ("'x' is not a valid date and time").
TDateTime StrToDateTime(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out,
                      const FormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
// A time of day alone ("10:30", "10:30:15.250", "3 PM"); the date part is 0.
bool TryStrToTime(std::string_view s, TDateTime& out,
                  const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToDate(std::string_view s, TDateTime& out,
                  const FormatSettings& fs = DefaultFormatSettings());

}  // namespace orva

#endif  // ORVA_PLATFORM_VOCABULARY_DATETIME_H_

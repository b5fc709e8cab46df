/*
 * Converts between calendar dates, times of day and TDateTime, a double counting days from
 * 1899-12-30 with the time of day as its fraction. Encoding counts Gregorian days from 0001-01-01
 * through the cumulative month table, then shifts by kDateDelta. Decoding first rounds to whole
 * milliseconds in SplitDateTime, then peels off 400-, 100-, 4- and 1-year cycles.
 */
#include "platform/vocabulary/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace orva {
namespace {

// Days before each month, row 0 for common years and row 1 for leap years, picked by IsLeapYear as
// 0 or 1; entry 12 is the year's length.
constexpr int kDaysToMonth[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                     {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Days from 0001-01-01 to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
constexpr double kMsPerDay = 86400000.0;

}  // namespace

const FormatSettings& DefaultFormatSettings() {
  static const FormatSettings settings;
  return settings;
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  // A month's length is the gap between neighbouring entries: February in a leap year is 60 - 31 =
  // 29.
  return kDaysToMonth[IsLeapYear(year)][month] - kDaysToMonth[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  const int64_t y = year - 1;
  // Worked: 1899-12-30 gives y = 1898 and 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which
  // kDateDelta cancels to 0.
  const int64_t days =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysToMonth[IsLeapYear(year)][month - 1] + day;
  out = static_cast<double>(days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime dt;
  if (!TryEncodeDate(year, month, day, dt)) throw EConvertError("Invalid argument to date encode");
  return dt;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime dt;
  if (!TryEncodeTime(hour, min, sec, msec, dt))
    throw EConvertError("Invalid argument to time encode");
  return dt;
}

TDateTime JoinDateAndTime(TDateTime date, TDateTime time) {
  // Date -1 with time 0.25 gives -1.25, which SplitDateTime reads as day -1 at 06:00.
  return date < 0 ? date - time : date + time;
}

namespace {

// dt rounded to whole milliseconds and split, as the platform's time stamp:
// days counted toward zero, the time of day from the magnitude.
void SplitDateTime(TDateTime dt, int64_t& days, int64_t& ms_of_day) {
  days = 0;
  ms_of_day = 0;
  // Non-finite or very large values decode as the zero date at midnight; the bound keeps the
  // millisecond count inside int64_t.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e8) return;
  const int64_t total = static_cast<int64_t>(std::nearbyint(dt * kMsPerDay));
  // Division truncates toward zero, so -1.25 days is day -1, not -2.
  days = total / 86400000;
  ms_of_day = (total < 0 ? -total : total) % 86400000;
}

}  // namespace

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t n, ms;
  SplitDateTime(dt, n, ms);
  n += kDateDelta;  // days since 0001-01-01, 1-based
  if (n <= 0) {
    year = month = day = 0;
    return;
  }
  n -= 1;
  int64_t y = 1;
  const int64_t d400 = 146097, d100 = 36524, d4 = 1461;
  y += (n / d400) * 400;
  n %= d400;
  int64_t c = n / d100;
  // The last day of a 400-year cycle gives c = 4; clamping to 3 leaves n = 365 later, day 366 of
  // that leap year. a is clamped for the same reason.
  if (c == 4) c = 3;
  y += c * 100;
  n -= c * d100;
  y += (n / d4) * 4;
  n %= d4;
  int64_t a = n / 365;
  if (a == 4) a = 3;
  y += a;
  n -= a * 365;
  year = static_cast<int>(y);
  const int leap = IsLeapYear(year);
  month = 1;
  while (n >= kDaysToMonth[leap][month]) ++month;
  day = static_cast<int>(n - kDaysToMonth[leap][month - 1] + 1);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
  int64_t days, ms;
  SplitDateTime(dt, days, ms);
  const int64_t n = days + kDateDelta;
  // The zero date has n = 693594, which is 6 mod 7 and yields 7, Saturday; the added 7 keeps a
  // negative remainder in range.
  return static_cast<int>(((n % 7) + 7) % 7) + 1;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

TDateTime Date() {
  // Now is positive, so truncation leaves midnight of the current day.
  return std::trunc(Now());
}

}  // namespace orva

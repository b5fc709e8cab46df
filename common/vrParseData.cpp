/*
 * Turns texts from database rows and requests into SQL literals, Variants, dates, minute counts
 * and numeric identifiers. Bad input mostly comes back as a Null Variant or kInvalidDate rather
 * than an exception; GetPeriod logs its own failures, while MakeDate lets EncodeDate raise. The
 * date parsers are layered: IntDateToDateTime goes through YYYYMMDDToDateVar, and
 * DBDateStrToDateTime cuts fixed pieces with Piece and leaves the calendar check to TryEncodeDate.
 */
#include "common/vrParseData.h"

#include <cmath>

#include "common/uVrLogging.h"
#include "common/vrStringFuncs.h"
#include "platform/vocabulary/numconv.h"

namespace orva::common {
namespace {

// Characters from (1-based) first, count long, cut at the end of s.
std::string_view Piece(std::string_view s, size_t first, size_t count) {
  // first is 1-based, so first 0 wraps to the largest size_t and also gives empty; substr clips
  // count at the end of s.
  if (first - 1 >= s.size()) return {};
  return s.substr(first - 1, count);
}

}  // namespace

std::string SQLStr(std::string_view s) {
  const std::string escaped = EscapeQuotes(s);
  // An empty text becomes bare NULL, so it is never written as ''.
  return escaped.empty() ? "NULL" : "'" + escaped + "'";
}

Variant StrToDateTimeVar(std::string_view s) {
  if (s.empty()) return Variant::Null();
  TDateTime dt;
  // Dots become slashes, so "29.02.2004" parses like "29/02/2004", and an impossible day such as
  // 31.02 fails here and gives Null.
  if (!TryStrToDateTime(ReplaceAllStr(s, ".", "/"), dt)) return Variant::Null();
  return Variant::Date(dt);
}

Variant StrToIntVar(std::string_view s) {
  int32_t v;
  if (s.empty() || !platform::TryStrToInt(s, v)) return Variant::Null();
  return Variant(v);
}

bool YNToBool(std::string_view s) {
  return !s.empty() && s[0] == 'Y';
}

std::string BoolToTrueFalse(bool b) {
  return b ? "True" : "False";
}

int16_t DaysInMonth(int32_t month, int32_t year) {
  static constexpr int16_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months up to 0 move one year back: 0 becomes December of year-1 and -1 becomes November (30
  // days); -12 stays below 1 and gives 0.
  if (month < 1) {
    month += 12;
    year -= 1;
  }
  if (month < 1 || month > 12) return 0;
  if (month == 2 && year % 4 == 0) return 29;
  return kDays[month - 1];
}

void GetPeriod(TDateTime start_date, TDateTime end_date, uint16_t& years, uint16_t& months,
               int16_t& days) {
  try {
    // Raised here and caught below, before any output is assigned, so the outputs keep their old
    // values.
    if (!std::isfinite(start_date) || !std::isfinite(end_date))
      throw EConvertError("Invalid date value");
    int y1, m1, d1, y2, m2, d2;
    DecodeDate(start_date, y1, m1, d1);
    DecodeDate(end_date, y2, m2, d2);
    int out_days, out_months;
    // Day borrow: the days are counted through the month before the end month, and the start moves
    // on one month. For 2000-03-15 to 2004-03-14 this gives 29 + 14 - 15 = 28 and m1 = 4. The
    // result can go negative: 2003-01-31 to 2003-03-01 gives 28 + 1 - 31 = -2.
    if (d2 < d1) {
      out_days = DaysInMonth(m2 - 1, y2) + d2 - d1;
      if (++m1 == 13) {
        m1 = 1;
        ++y1;
      }
    } else {
      out_days = d2 - d1;
    }
    // Month borrow: in the example above, 3 < 4 gives 11 months and y1 = 2001, so years = 3.
    if (m2 < m1) {
      ++y1;
      out_months = m2 - m1 + 12;
    } else {
      out_months = m2 - m1;
    }
    // An end before the start clamps years at 0, but the months still come from the calendar
    // months: 2004-05-01 to 2003-01-01 gives 8.
    years = static_cast<uint16_t>(y2 >= y1 ? y2 - y1 : 0);
    months = static_cast<uint16_t>(out_months);
    days = static_cast<int16_t>(out_days);
  } catch (const std::exception& e) {
    // No dialog: the service has no user to answer one.
    VarnelLog().Error(std::string("Error: [Get Period ] ") + e.what());
  }
}

TDateTime MakeDate(int32_t year, int32_t month, int32_t day) {
  return EncodeDate(year, month, day);
}

Variant YYYYMMDDToDateVar(std::string_view s) {
  if (s.size() != 8 || !IsNumericStr(s)) return Variant::Null();
  std::string day(s.substr(6, 2)), month(s.substr(4, 2));
  // A day or month of "00" reads as the first, so "20040000" is 1 January 2004.
  if (day == "00") day = "01";
  if (month == "00") month = "01";
  int32_t y, m, d;
  TDateTime dt;
  // IsNumericStr lets "-" and "." through; such pieces are no date.
  if (!platform::DigitsValue(s.substr(0, 4), y) || !platform::DigitsValue(month, m) ||
      !platform::DigitsValue(day, d) || !TryEncodeDate(y, m, d, dt))
    return Variant::Null();
  return Variant::Date(dt);
}

int32_t DateTimeToMinutes(TDateTime dt) {
  // A non-finite value, or one beyond 1e8 days, gives 0 instead of overflowing the millisecond
  // count.
  if (!std::isfinite(dt) || std::fabs(dt) > 1e8) return 0;
  // From the millisecond count, so the time of day and the day agree at midnight.
  const int64_t ms = static_cast<int64_t>(std::nearbyint(dt * 86400000.0));
  // Integer division truncates toward zero: -1.25 days is -108000000 ms, which is -1800 minutes.
  return static_cast<int32_t>(ms / 60000);
}

TDateTime IntDateToDateTime(int32_t n) {
  const Variant v = YYYYMMDDToDateVar(std::to_string(n));
  return v.IsNull() ? kInvalidDate : v.raw_double();
}

int Base64CharValue(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c == '?') return 10;
  if (c == '@') return 11;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 12;
  if (c >= 'a' && c <= 'z') return c - 'a' + 38;
  return 0;
}

int32_t DecodeBase64ID(std::string_view s) {
  if (s.size() != 4) return 0;
  // Base-64 place values 64^3, 64^2, 64 and 1; "zzzz" is 63 in each place, 2^24 - 1.
  return Base64CharValue(s[0]) * 262144 + Base64CharValue(s[1]) * 4096 +
         Base64CharValue(s[2]) * 64 + Base64CharValue(s[3]);
}

TDateTime DBDateStrToDateTime(std::string_view s, TIntDBType db_type) {
  const std::string t = ReplaceAllStr(s, "'", "");
  // Quotes are removed before the length check, so "'1/2/04'" counts as too short.
  if (t.size() < 8) return kInvalidDate;
  struct Layout {
    size_t day, month, year;  // 1-based first characters; day and month 2 long, year 4
  };
  Layout l;
  // The separator characters are never checked. InterBase and Paradox read mm?dd?yyyy, SQL Server
  // yyyymmdd, MySQL yyyy?mm?dd; every other value, unknown numbers included, reads dd?mm?yyyy.
  switch (db_type) {
    case TIntDBType::dbInterBase:
    case TIntDBType::dbParadox:
      l = {4, 1, 7};
      break;
    case TIntDBType::dbSQLServer:
      l = {7, 5, 1};
      break;
    case TIntDBType::dbMySQL:
      l = {9, 6, 1};
      break;
    default:
      l = {1, 4, 7};
      break;
  }
  int32_t d, m, y;
  TDateTime dt;
  // The year piece is clipped at the end of t, so "01/02/04" gives year 4. TryEncodeDate rejects
  // impossible dates such as month 31.
  if (!platform::TryStrToInt(Piece(t, l.day, 2), d) ||
      !platform::TryStrToInt(Piece(t, l.month, 2), m) ||
      !platform::TryStrToInt(Piece(t, l.year, 4), y) || !TryEncodeDate(y, m, d, dt))
    return kInvalidDate;
  return dt;
}

}  // namespace orva::common

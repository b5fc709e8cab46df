/*
 * Converts database values into the exact Variant a column's type holds, and reads and writes date
 * texts. Text becomes an ANSI string when the code page holds every character, else a wide string.
 * Numbers become integers, floats or full-digit decimals, and any value that cannot be held
 * exactly raises EDatabaseError naming the column. Date texts are read by small cursor helpers
 * that share a position which each helper moves past what it read. ParseDateTimeText chooses a
 * time-only path or a date-first path, JoinDateTime encodes the parts, and plain numbers are taken
 * as SQLite Julian days.
 */
#include "data/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/data_error.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

// Reads from min to max digits at pos (as many as there are, up to max).
bool Digits(std::string_view s, size_t& pos, size_t min, size_t max, int& out) {
  // The column limit of max (at most 4 here) keeps v far from int overflow. Example: "12:30" at
  // pos 0 with min 1 and max 2 reads 12 and leaves pos at 2.
  int v = 0;
  size_t n = 0;
  while (n < max && pos + n < s.size() && s[pos + n] >= '0' && s[pos + n] <= '9') {
    v = v * 10 + (s[pos + n] - '0');
    ++n;
  }
  // On failure neither pos nor out changes, so the caller sees the cursor where it was.
  if (n < min) return false;
  pos += n;
  out = v;
  return true;
}

// Consumes c only when it stands at pos; false at the end of the text.
bool Char(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// H[H]:MM[:SS[.fff...]]
bool ParseTime(std::string_view s, size_t& pos, DateTimeParts& p) {
  // Hour and minute are only counted as digits here; TryEncodeTime in JoinDateTime checks their
  // ranges, so "9:75" parses and fails later.
  if (!Digits(s, pos, 1, 2, p.hour) || !Char(s, pos, ':') || !Digits(s, pos, 2, 2, p.minute)) {
    return false;
  }
  if (Char(s, pos, ':')) {
    if (!Digits(s, pos, 2, 2, p.second)) return false;
    if (Char(s, pos, '.')) {
      // Fraction of a second, any number of digits, kept to milliseconds.
      double scale = 100;
      double ms = 0;
      size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        ms += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      // A dot with no digit after it is refused.
      if (pos == start) return false;
      p.msec = static_cast<int>(ms);
    }
  }
  return true;
}

// "Z", "+HH[:MM]" or "-HH[:MM]" at the end of a time; the zone is not kept.
bool ZoneSuffix(std::string_view rest) {
  // rest is everything after the time, so only a lone "Z" passes this way.
  if (rest == "Z") return true;
  if (rest.empty() || (rest[0] != '+' && rest[0] != '-')) return false;
  size_t pos = 1;
  int ignored = 0;
  if (!Digits(rest, pos, 2, 2, ignored)) return false;
  if (Char(rest, pos, ':') && !Digits(rest, pos, 2, 2, ignored)) return false;
  // "+01:00" ends with pos 6 equal to the size and passes; "+0100" stops at pos 3 of 5 because no
  // colon follows the hours, so the colonless form is refused.
  return pos == rest.size();
}

// The date of one of the forms at the start of s; pos moves behind it.
// year_first tells whether a "T" may stand before the time.
bool ParseDate(std::string_view s, size_t& pos, DateTimeParts& p, bool& year_first) {
  const size_t start = pos;
  int first = 0;
  if (!Digits(s, pos, 1, 4, first)) return false;
  // Only a first number of exactly four digits is a year; one to three digits lead to the
  // month-first or day-first forms.
  year_first = pos - start == 4;
  if (year_first) {
    // YYYY-MM-DD or YYYY/MM/DD
    p.year = first;
    // The separator found after the year must also stand between month and day, so mixing "-" and
    // "/" is refused.
    const char sep = pos < s.size() ? s[pos] : '\0';
    return (sep == '-' || sep == '/') && Char(s, pos, sep) && Digits(s, pos, 1, 2, p.month) &&
           Char(s, pos, sep) && Digits(s, pos, 1, 2, p.day);
  }
  int second = 0;
  // For a short first number, the separator after it picks the order: '/' means month first, '.'
  // means day first.
  if (Char(s, pos, '/')) {
    // MM/DD/YYYY
    p.month = first;
    if (!Digits(s, pos, 1, 2, second) || !Char(s, pos, '/')) return false;
    p.day = second;
  } else if (Char(s, pos, '.')) {
    // DD.MM.YYYY
    p.day = first;
    if (!Digits(s, pos, 1, 2, second) || !Char(s, pos, '.')) return false;
    p.month = second;
  } else {
    return false;
  }
  // In the year-last forms the year must have exactly four digits.
  return Digits(s, pos, 4, 4, p.year);
}

// The limits of int64 as doubles: [-2^63, 2^63).
constexpr double kInt64Low = -9223372036854775808.0;
// 2^63 is exactly representable and is the first double past int64, which is why the range checks
// use < against it.
constexpr double kInt64High = 9223372036854775808.0;

// The shortest text that reads back as v, for a message.
std::string FloatText(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // "?" stands in the message when the text cannot be made.
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

bool ReadWhole(std::string_view s, int64_t& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars takes a leading '-' but no '+' and no blank, so "+5" and " 5" fail; a value outside
  // int64 returns result_out_of_range and fails too.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// A float of the text, infinities included; false for NaN, a number beyond
// the range of a double and anything that is no number as a whole.
bool ReadWhole(std::string_view s, double& out) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A double's from_chars also reads "inf" and "nan"; NaN is refused here, while infinity is
  // passed on for the caller to judge.
  return ec == std::errc() && end == s.data() + s.size() && !s.empty() && !std::isnan(out);
}

}  // namespace

Variant TextValueOfUtf8(std::string_view utf8) {
  std::string ansi;
  if (platform::Utf8ToAnsiExact(utf8, ansi)) return Variant(std::move(ansi));
  return Variant(platform::Utf8ToWide(utf8));
}

void TextValueOfWide(std::u16string_view wide, Variant& out) {
  // out is filled as ANSI first and replaced below only when characters were lost.
  std::string& ansi = out.StringToFill();
  platform::WideToAnsi(wide, ansi);
  // A character the code page lacks became "?".
  const auto marks = std::count(ansi.begin(), ansi.end(), '?');
  // Comparing '?' counts separates real question marks from substitutions: "a?b" has one in both
  // texts and stays ANSI, while a lacking character plus one real '?' gives 2 against 1 and
  // switches to wide.
  if (marks != 0 && marks != std::count(wide.begin(), wide.end(), u'?')) {
    out = Variant(std::u16string(wide));
  }
}

Variant IntegerValue(TFieldType t, int64_t v) {
  // ftLargeint always gets varInt64, even for 5; other integer types get varInteger within 32 bits
  // and varInt64 beyond (3000000000 becomes varInt64).
  if (t != ftLargeint && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
  return Variant(v);
}

void FailValueNotHeld(const FieldDef& column, std::string_view value) {
  throw EDatabaseError("Column " + column.name + " holds a value that its type " +
                       FieldTypeName(column.data_type) +
                       " cannot hold exactly: " + platform::Utf8ToAnsi(value));
}

Variant NumberValue(int64_t v, const FieldDef& column) {
  const TFieldType t = column.data_type;
  if (IsIntegerType(t)) return IntegerValue(t, v);
  if (t == ftFloat) {
    const double d = static_cast<double>(v);
    // A double has 53 bits of mantissa: 2^53+1 becomes 2^53 and casts back to a different value,
    // so it is refused. INT64_MAX rounds to 2^63, which fails the < bound before any cast.
    if (d >= kInt64Low && d < kInt64High && static_cast<int64_t>(d) == v) return Variant(d);
    FailValueNotHeld(column, std::to_string(v));
  }
  // What remains, the decimal types, goes through ConvertToFieldType.
  return ConvertToFieldType(Variant(v), t);  // decimal types take every digit
}

Variant NumberValue(double v, const FieldDef& column) {
  const TFieldType t = column.data_type;
  if (t == ftFloat) return Variant(v);
  if (IsIntegerType(t)) {
    // Only integral values inside int64 pass: 3.0 gives 3, while 3.5 and 1e19 are refused.
    if (v >= kInt64Low && v < kInt64High && v == std::trunc(v)) {
      return IntegerValue(t, static_cast<int64_t>(v));
    }
    FailValueNotHeld(column, FloatText(v));
  }
  // A decimal keeps the float's every digit, never rounded to the places of
  // a currency.
  std::string text;
  if (!platform::FloatToDecimalStr(v, text)) FailValueNotHeld(column, FloatText(v));
  return ConvertToFieldType(Variant(std::move(text)), t);
}

Variant NumberTextValue(std::string_view text, const FieldDef& column) {
  const TFieldType t = column.data_type;
  // For a decimal column the text itself is used when ReadDecimalText consumed all of it and found
  // a digit before or after the point, so no digit passes through a double.
  if (IsDecimalType(t)) {
    const platform::DecimalText d = platform::ReadDecimalText(text);
    if (d.length == text.size() && (!d.whole.empty() || !d.fraction.empty())) {
      return ConvertToFieldType(Variant(std::string(text)), t);
    }
  }
  int64_t i = 0;
  // Whole numbers are tried first, so "9007199254740993" stays exact instead of rounding as a
  // double.
  if (ReadWhole(text, i)) return NumberValue(i, column);
  double d = 0;
  // Infinity passes only into a float column; elsewhere "inf" is refused here.
  if (ReadWhole(text, d) && (std::isfinite(d) || t == ftFloat)) return NumberValue(d, column);
  // FailValueNotHeld never returns, so no return follows it.
  FailValueNotHeld(column, "'" + std::string(text) + "'");
}

DayAndTime SplitDayAndTime(TDateTime dt) {
  // trunc moves toward zero and the time comes from the fraction's magnitude: -1.25 gives day -1
  // and 21600000 ms (06:00).
  double days = std::trunc(dt);
  double ms = std::round(std::fabs(dt - days) * 86400000.0);
  // When rounding reaches a full day, the day moves one further from zero: 0.9999999999 becomes
  // day 1 at 0 ms.
  if (ms >= 86400000.0) {
    ms = 0;
    days += dt < 0 ? -1 : 1;
  }
  return {days, static_cast<int>(ms)};
}

DateTimeParts SplitDateTime(TDateTime dt) {
  DateTimeParts p;
  const DayAndTime split = SplitDayAndTime(dt);
  DecodeDate(split.days, p.year, p.month, p.day);
  const int total = split.ms;
  // total stays below 86400000 after the carry above, so the hour is 0..23.
  p.hour = total / 3600000;
  p.minute = total / 60000 % 60;
  p.second = total / 1000 % 60;
  p.msec = total % 1000;
  return p;
}

bool JoinDateTime(const DateTimeParts& p, TDateTime& out) {
  TDateTime d = 0, t = 0;
  // All-zero date parts mean a time alone, which stays on day 0.
  if (p.year != 0 || p.month != 0 || p.day != 0) {
    if (!TryEncodeDate(p.year, p.month, p.day, d)) return false;
  }
  // TryEncodeTime refuses out-of-range parts, so minute 75 fails here.
  if (!TryEncodeTime(p.hour, p.minute, p.second, p.msec, t)) return false;
  out = JoinDateAndTime(d, t);
  return true;
}

bool ParseDateTimeText(std::string_view s, TDateTime& out) {
  s = platform::TrimChars(s, " ");
  DateTimeParts p;
  size_t pos = 0;
  const size_t colon = s.find(':');
  // A colon within the first three characters ("9:30", "09:30") marks a time alone; every date
  // form puts at least eight characters before its time's colon.
  if (colon != std::string_view::npos && colon <= 2) {
    // A time alone may not carry a zone suffix.
    if (!ParseTime(s, pos, p) || pos != s.size()) return false;
    return JoinDateTime(p, out);
  }
  bool year_first = false;
  if (!ParseDate(s, pos, p, year_first)) return false;
  if (pos < s.size()) {
    // Exactly one blank separates date and time; 'T' is accepted only after a year-first date.
    if (s[pos] != ' ' && !(year_first && s[pos] == 'T')) return false;
    ++pos;
    if (!ParseTime(s, pos, p)) return false;
    // The zone is checked but not applied, so the time is kept as written.
    if (pos < s.size() && !ZoneSuffix(s.substr(pos))) return false;
  }
  return JoinDateTime(p, out);
}

std::string FormatIsoDateTime(TDateTime dt, TFieldType type) {
  DateTimeParts p = SplitDateTime(dt);
  // 40 bytes hold the longest form, "YYYY-MM-DD HH:MM:SS.fff" (23 characters), for four-digit
  // years.
  char buf[40];
  if (type == ftDate) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else if (type == ftTime) {
    if (p.msec != 0) {
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.msec);
    } else {
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    }
  } else if (p.msec != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.msec);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  }
  return buf;
}

bool JulianDayToDateTime(double julian, TDateTime& out) {
  // Built once on first call; first_day lies before 0 because it precedes the zero date.
  static const TDateTime first_day = EncodeDate(1, 1, 1);
  static const TDateTime last_day = EncodeDate(9999, 12, 31);
  const double c = julian - kJulianOfZeroDate;  // days from 1899-12-30 as one running count
  // Written negated so that NaN fails as well; the upper bound admits the whole of the last day.
  if (!(c >= first_day && c < last_day + 1)) return false;
  // floor, not trunc: c = -1.25 gives day -2 with fraction 0.75 (18:00), stored below as -2.75,
  // where the day counts down and the fraction still counts time up.
  double day = std::floor(c);
  double ms = std::round((c - day) * 86400000.0);
  if (ms >= 86400000.0) {
    day += 1;
    ms = 0;
  }
  // The carry from rounding can push past the last day.
  if (day > last_day) return false;
  out = day < 0 ? day - ms / 86400000.0 : day + ms / 86400000.0;
  return true;
}

void FailNumberIsNoDate(const std::string& column, std::string_view number) {
  throw EDatabaseError("Column " + column +
                       " holds a number that is no date or time: " + platform::Utf8ToAnsi(number));
}

void FailTextIsNoDate(const std::string& column, std::string_view text) {
  throw EDatabaseError("Column " + column + " holds a text that is no date or time: '" +
                       platform::Utf8ToAnsi(text) + "'");
}

Variant DateTextValue(std::string_view text, const std::string& column) {
  const std::string_view s = platform::TrimChars(text, " ");
  // A blank or empty text is NULL, not an error.
  if (s.empty()) return Variant::Null();
  TDateTime dt;
  if (ParseDateTimeText(s, dt)) return Variant::Date(dt);
  double julian = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), julian);
  // The number must fill the whole trimmed text and be finite; a date form was already tried
  // above.
  if (ec == std::errc() && end == s.data() + s.size() && std::isfinite(julian)) {
    if (JulianDayToDateTime(julian, dt)) return Variant::Date(dt);
    // A number outside the date range reports as a number, and any other text reports as text,
    // untrimmed.
    FailNumberIsNoDate(column, s);
  }
  FailTextIsNoDate(column, text);
}

}  // namespace orva::data

// Format patterns and text-to-date conversion. (Minimal forms; to be completed.)
#include <cmath>
#include <cstdio>

#include "platform/datetime.h"

namespace orva {

// The settings are not read; the order is always day, month, then a four-digit year, each
// zero-padded.
std::string DateToStr(TDateTime dt, const FormatSettings&) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}

std::string TimeToStr(TDateTime dt, const FormatSettings&) {
  int h, n, s, ms;
  DecodeTime(dt, h, n, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs) {
  std::string r = DateToStr(dt, fs);
  // A whole number is midnight exactly, so only a value with a fractional part gets the time
  // appended.
  if (dt != std::trunc(dt)) r += " " + TimeToStr(dt, fs);
  return r;
}

// The pattern is not read; the result is the same as DateTimeToStr.
std::string FormatDateTime(std::string_view, TDateTime dt, const FormatSettings& fs) {
  return DateTimeToStr(dt, fs);
}

bool TryStrToDateTime(std::string_view s, TDateTime& out, const FormatSettings&) {
  int d, m, y;
  // Reads three slash-separated integers in the day, month, year order DateToStr writes; sscanf
  // stops after the third, so any time part that follows is not parsed, and TryEncodeDate decides
  // whether the three numbers form a valid date.
  if (std::sscanf(std::string(s).c_str(), "%d/%d/%d", &d, &m, &y) != 3) return false;
  return TryEncodeDate(y, m, d, out);
}

TDateTime StrToDateTime(std::string_view s, const FormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDateTime(s, dt, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return dt;
}

bool TryStrToDate(std::string_view s, TDateTime& out, const FormatSettings& fs) {
  return TryStrToDateTime(s, out, fs);
}

TDateTime StrToDate(std::string_view s, const FormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDate(s, dt, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return dt;
}

}  // namespace orva

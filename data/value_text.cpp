#include "data/value_text.h"

#include <cmath>
#include <cstdio>

namespace orva::data {

namespace {

// Reads exactly n digits at pos.
bool Digits(std::string_view s, size_t& pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += n;
  out = v;
  return true;
}

bool ParseTime(std::string_view s, size_t& pos, DateTimeParts& p) {
  if (!Digits(s, pos, 2, p.hour) || pos >= s.size() || s[pos++] != ':' ||
      !Digits(s, pos, 2, p.minute)) {
    return false;
  }
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!Digits(s, pos, 2, p.second)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      // Fraction of a second, any number of digits, kept to milliseconds.
      double scale = 100;
      double ms = 0;
      size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        ms += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return false;
      p.msec = static_cast<int>(ms);
    }
  }
  return true;
}

}  // namespace

DayAndTime SplitDayAndTime(TDateTime dt) {
  double days = std::trunc(dt);
  double ms = std::round(std::fabs(dt - days) * 86400000.0);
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
  p.hour = total / 3600000;
  p.minute = total / 60000 % 60;
  p.second = total / 1000 % 60;
  p.msec = total % 1000;
  return p;
}

bool JoinDateTime(const DateTimeParts& p, TDateTime& out) {
  TDateTime d = 0, t = 0;
  if (p.year != 0 || p.month != 0 || p.day != 0) {
    if (!TryEncodeDate(p.year, p.month, p.day, d)) return false;
  }
  if (!TryEncodeTime(p.hour, p.minute, p.second, p.msec, t)) return false;
  out = d < 0 ? d - t : d + t;
  return true;
}

bool ParseIsoDateTime(std::string_view s, TDateTime& out) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  DateTimeParts p;
  size_t pos = 0;
  if (s.size() >= 5 && s[2] == ':') {
    if (!ParseTime(s, pos, p) || pos != s.size()) return false;
    return JoinDateTime(p, out);
  }
  if (!Digits(s, pos, 4, p.year) || pos >= s.size() || s[pos++] != '-' ||
      !Digits(s, pos, 2, p.month) || pos >= s.size() || s[pos++] != '-' ||
      !Digits(s, pos, 2, p.day)) {
    return false;
  }
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return false;
    ++pos;
    if (!ParseTime(s, pos, p)) return false;
    // A zone suffix ("Z", "+01:00") is not kept.
  }
  return JoinDateTime(p, out);
}

std::string FormatIsoDateTime(TDateTime dt, TFieldType type) {
  DateTimeParts p = SplitDateTime(dt);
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

}  // namespace orva::data

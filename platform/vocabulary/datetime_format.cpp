// Format patterns of the date-time and text-to-date-time conversion under the
// regional settings.
#include <cmath>
#include <cstdio>

#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"

namespace orva {
namespace {

// Only ASCII letters are raised; other bytes pass unchanged.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view word) {
  return s.size() - pos >= word.size() && platform::SameText(s.substr(pos, word.size()), word);
}

// One FormatDateTime run: the parts of the value, decoded once.
class DateTimeFormatter {
 public:
  // All parts are decoded once here. fs_ is a reference, so the settings must outlive the
  // formatter.
  DateTimeFormatter(TDateTime dt, const FormatSettings& fs) : fs_(fs) {
    DecodeDate(dt, year_, month_, day_);
    DecodeTime(dt, hour_, min_, sec_, msec_);
    dow_ = DayOfWeek(dt);
  }
  DateTimeFormatter(const DateTimeFormatter&) = delete;
  DateTimeFormatter& operator=(const DateTimeFormatter&) = delete;

  std::string Run(std::string_view format) {
    // An empty format means "c": short date, plus long time unless midnight.
    Append(format.empty() ? std::string_view("c") : format);
    // out_ is moved out, so each formatter runs once.
    return std::move(out_);
  }

 private:
  // Formats nest (c, ddddd, t ...) one level deep at most.
  void Append(std::string_view f) {
    // The top-level format runs at level 1 and one nested format at level 2. A format named from
    // inside a nested one is dropped, so a short_date_format containing "c" cannot recurse without
    // end.
    if (level_ >= 2) return;
    ++level_;
    char last_token = ' ';
    size_t i = 0;
    while (i < f.size()) {
      const char starter = f[i++];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        // An m right after an hour letter means minutes: in "hh:mm" the ':' is no letter, so
        // last_token is still H.
        if (token == 'M' && last_token == 'H') token = 'N';
        last_token = token;
      }
      switch (token) {
        case 'Y': {
          // Count consumes the run: "y" and "yy" give the year mod 100 as two digits, three or
          // more give at least four digits.
          const size_t count = Count(f, i, starter);
          if (count <= 2)
            Number(year_ % 100, 2);
          else
            Number(year_, 4);
          break;
        }
        case 'M': {
          const size_t count = Count(f, i, starter);
          // "m" is unpadded, "mm" two digits, "mmm" the short name and four or more the long name.
          if (count <= 2)
            Number(month_, count);
          else
            Text(count == 3 ? Name(fs_.short_month_names, month_)
                            : Name(fs_.long_month_names, month_));
          break;
        }
        case 'D': {
          const size_t count = Count(f, i, starter);
          if (count <= 2)
            Number(day_, count);
          else if (count == 3)
            Text(Name(fs_.short_day_names, dow_));
          else if (count == 4)
            Text(Name(fs_.long_day_names, dow_));
          else if (count == 5)
            Append(fs_.short_date_format);
          else
            Append(fs_.long_date_format);
          break;
        }
        case 'H': {
          const size_t count = Count(f, i, starter);
          int h = hour_;
          // On the 12-hour clock 0 becomes 12 and 13 to 23 become 1 to 11, so 15 prints as 3.
          if (TwelveHourClockFollows(f, i)) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
          Number(h, std::min<size_t>(count, 2));
          break;
        }
        case 'N':
          Number(min_, std::min<size_t>(Count(f, i, starter), 2));
          break;
        case 'S':
          Number(sec_, std::min<size_t>(Count(f, i, starter), 2));
          break;
        case 'Z':
          // "z" gives at least one digit, "zzz" three; longer runs are capped at three.
          Number(msec_, std::min<size_t>(Count(f, i, starter), 3));
          break;
        case 'T':
          Append(Count(f, i, starter) == 1 ? fs_.short_time_format : fs_.long_time_format);
          break;
        case 'C':
          Count(f, i, starter);
          Append(fs_.short_date_format);
          // Only hours, minutes and seconds count here, so a value a few milliseconds past
          // midnight prints as a date alone.
          if (hour_ != 0 || min_ != 0 || sec_ != 0) {
            out_ += ' ';
            Append(fs_.long_time_format);
          }
          break;
        case 'A':
          AmPm(f, i);
          break;
        case '/':
          // A '\0' separator writes nothing.
          if (fs_.date_separator != '\0') out_ += fs_.date_separator;
          break;
        case ':':
          if (fs_.time_separator != '\0') out_ += fs_.time_separator;
          break;
        case '"':
        case '\'': {
          // Quoted text is copied without quotes; an unclosed quote takes the rest of the format.
          const size_t end = f.find(starter, i);
          out_.append(
              f.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
          i = end == std::string_view::npos ? f.size() : end + 1;
          break;
        }
        default:
          // Letters without a meaning here and all other characters are copied as written.
          out_ += starter;
      }
    }
    --level_;
  }

  // The run length of c starting one before i; moves i past it.
  static size_t Count(std::string_view f, size_t& i, char c) {
    size_t n = 1;
    while (i < f.size() && f[i] == c) {
      ++i;
      ++n;
    }
    return n;
  }

  // An am/pm form before the next hour specifier puts that hour on the 12-hour clock.
  static bool TwelveHourClockFollows(std::string_view f, size_t i) {
    // Both quote kinds toggle one flag. The first unquoted 'a' decides, even when it starts no
    // am/pm form.
    bool quoted = false;
    for (; i < f.size(); ++i) {
      const char c = f[i];
      if (c == '"' || c == '\'') {
        quoted = !quoted;
      } else if (!quoted && (c == 'a' || c == 'A')) {
        return StartsWithNoCase(f, i, "AM/PM") || StartsWithNoCase(f, i, "A/P") ||
               StartsWithNoCase(f, i, "AMPM");
      } else if (!quoted && (c == 'h' || c == 'H')) {
        return false;
      }
    }
    return false;
  }

  // i is just past an "a": the am/pm forms keep the case written; "ampm"
  // takes the settings' texts; "aaa" and "aaaa" are day names.
  void AmPm(std::string_view f, size_t& i) {
    const size_t p = i - 1;
    const bool pm = hour_ >= 12;
    if (StartsWithNoCase(f, p, "AM/PM")) {
      // "AM/PM" keeps the written case: "am/pm" at 15:00 gives "pm", taken three characters on.
      out_.append(f.substr(pm ? p + 3 : p, 2));
      i = p + 5;
    } else if (StartsWithNoCase(f, p, "A/P")) {
      out_ += f[pm ? p + 2 : p];
      i = p + 3;
    } else if (StartsWithNoCase(f, p, "AMPM")) {
      out_ += pm ? fs_.time_pm : fs_.time_am;
      i = p + 4;
    } else if (StartsWithNoCase(f, p, "AAAA")) {
      Text(Name(fs_.long_day_names, dow_));
      i = p + 4;
    } else if (StartsWithNoCase(f, p, "AAA")) {
      Text(Name(fs_.short_day_names, dow_));
      i = p + 3;
    } else {
      // A lone 'a' is copied as written.
      out_ += f[p];
    }
  }

  template <size_t N>
  static const std::string& Name(const std::string (&names)[N], int one_based) {
    static const std::string kNone;
    // Out-of-range indexes give an empty name, as for month 0 when DecodeDate gave zeros before
    // year 1.
    return one_based >= 1 && one_based <= static_cast<int>(N) ? names[one_based - 1] : kNone;
  }

  void Text(const std::string& s) { out_ += s; }

  void Number(int v, size_t min_digits) {
    char buf[16];
    // Zero-padded to min_digits; longer numbers are not cut.
    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(min_digits), v);
    out_ += buf;
  }

  const FormatSettings& fs_;
  int year_, month_, day_, hour_, min_, sec_, msec_, dow_;
  int level_ = 0;
  std::string out_;
};

// The day/month/year order of a short date format: the first of its d, m, y.
enum class DateOrder { kDMY, kMDY, kYMD };

// "dd/mm/yyyy" gives kDMY. E counts as a year letter, and a format with no d, m, y or e falls back
// to kMDY.
DateOrder DateOrderOf(std::string_view format) {
  for (char c : format) {
    switch (Upper(c)) {
      case 'E':
      case 'Y':
        return DateOrder::kYMD;
      case 'M':
        return DateOrder::kMDY;
      case 'D':
        return DateOrder::kDMY;
      default:
        break;
    }
  }
  return DateOrder::kMDY;
}

// A reader over the text, blanks skipped before every item.
class Scanner {
 public:
  // Only the view is kept, so the text must outlive the scanner.
  explicit Scanner(std::string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  size_t pos() const { return pos_; }
  void set_pos(size_t p) { pos_ = p; }

  void Blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // One to four digits.
  bool Number(int& n, int& digits) {
    Blanks();
    // Digits are read until the value reaches 1000; digits counts every character read, leading
    // zeros included.
    size_t i = pos_;
    n = 0;
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 1000) n = n * 10 + (s_[i++] - '0');
    // More than four digits is no number here ("12004" is not 1200 then 4).
    if (i == pos_ || (i < s_.size() && s_[i] >= '0' && s_[i] <= '9')) return false;
    digits = static_cast<int>(i - pos_);
    pos_ = i;
    return true;
  }
  bool Char(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    Blanks();
    // An empty word never matches, so an empty am/pm setting cannot swallow the text.
    if (w.empty() || !StartsWithNoCase(s_, pos_, w)) return false;
    pos_ += w.size();
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

int CurrentYear() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

bool ScanDate(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
  int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
  // A date needs at least two numbers joined by the date separator.
  if (!sc.Number(n1, l1) || !sc.Char(fs.date_separator) || !sc.Number(n2, l2)) return false;
  const DateOrder order = DateOrderOf(fs.short_date_format);
  int y = 0, m = 0, d = 0;
  if (sc.Char(fs.date_separator)) {
    if (!sc.Number(n3, l3)) return false;
    int year_len = 0;
    switch (order) {
      case DateOrder::kMDY:
        y = n3, year_len = l3, m = n1, d = n2;
        break;
      case DateOrder::kYMD:
        y = n1, year_len = l1, m = n2, d = n3;
        break;
      default:
        y = n3, year_len = l3, m = n2, d = n1;
        break;
    }
    // Years of one or two digits fall in a century window. With base 1980 (current year 2030,
    // window 50), "45" becomes 1945, then 2045 as below base; "85" stays 1985. With window 0 the
    // year is never moved up a century.
    if (year_len <= 2) {
      const int base = CurrentYear() - fs.two_digit_year_century_window;
      y += base / 100 * 100;
      if (fs.two_digit_year_century_window > 0 && y < base) y += 100;
    }
  } else {
    y = CurrentYear();
    // With two numbers the year is the current one; YMD and DMY both read the pair as day then
    // month.
    if (order == DateOrder::kMDY)
      m = n1, d = n2;
    else
      d = n1, m = n2;
  }
  // One trailing separator is accepted, as in "1/2/2003/".
  sc.Char(fs.date_separator);
  sc.Blanks();
  return TryEncodeDate(y, m, d, out);
}

bool ScanAmPm(Scanner& sc, const FormatSettings& fs, int& base_hour) {
  // The settings' texts are tried first, then plain AM/PM in any case; base_hour becomes 0 or 12.
  if (sc.Word(fs.time_am) || sc.Word("AM")) {
    base_hour = 0;
    return true;
  }
  if (sc.Word(fs.time_pm) || sc.Word("PM")) {
    base_hour = 12;
    return true;
  }
  return false;
}

bool ScanTime(Scanner& sc, TDateTime& out, const FormatSettings& fs) {
  int base_hour = -1;
  // The am/pm text may come before the hour, as in "PM 3".
  if (ScanAmPm(sc, fs, base_hour)) sc.Blanks();
  int hour = 0, min = 0, sec = 0, msec = 0, digits = 0;
  if (!sc.Number(hour, digits)) return false;
  if (sc.Char(fs.time_separator)) {
    if (!sc.Number(min, digits)) return false;
    if (sc.Char(fs.time_separator)) {
      if (!sc.Number(sec, digits)) return false;
      if (sc.Char(fs.decimal_separator)) {
        if (!sc.Number(msec, digits)) return false;
        // The digits are a fraction of a second: ".5" is 500 ms.
        for (; digits < 3; ++digits) msec *= 10;
        // Fractions scale to milliseconds: ".5" is 500, ".25" is 250, and four digits drop the
        // last, so ".2505" is 250.
        if (digits == 4) msec /= 10;
      }
    }
  }
  if (base_hour < 0) ScanAmPm(sc, fs, base_hour);
  if (base_hour >= 0) {
    // With am/pm, hours must be 1 to 12: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, out);
}

// scan over the whole of s; out is set only on success.
bool ScanWhole(std::string_view s, TDateTime& out, const FormatSettings& fs,
               bool (*scan)(Scanner&, TDateTime&, const FormatSettings&)) {
  Scanner sc(s);
  TDateTime v;
  // Any text left after the scan fails the whole conversion.
  if (!scan(sc, v, fs) || !sc.AtEnd()) return false;
  out = v;
  return true;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt, const FormatSettings& fs) {
  return DateTimeFormatter(dt, fs).Run(format);
}

std::string DateTimeToStr(TDateTime dt, const FormatSettings& fs) {
  // The empty format becomes "c" in Run.
  return FormatDateTime("", dt, fs);
}

std::string DateToStr(TDateTime dt, const FormatSettings& fs) {
  return FormatDateTime(fs.short_date_format, dt, fs);
}

std::string TimeToStr(TDateTime dt, const FormatSettings& fs) {
  return FormatDateTime(fs.long_time_format, dt, fs);
}

bool TryStrToTime(std::string_view s, TDateTime& out, const FormatSettings& fs) {
  return ScanWhole(s, out, fs, ScanTime);
}

bool TryStrToDate(std::string_view s, TDateTime& out, const FormatSettings& fs) {
  return ScanWhole(s, out, fs, ScanDate);
}

bool TryStrToDateTime(std::string_view s, TDateTime& out, const FormatSettings& fs) {
  Scanner sc(s);
  TDateTime date, time = 0;
  // Trailing text after the time is refused, not ignored.
  if (!ScanDate(sc, date, fs) || !(sc.AtEnd() || (ScanTime(sc, time, fs) && sc.AtEnd())))
    return TryStrToTime(s, out, fs);
  // Before the zero date the time is subtracted, as in JoinDateAndTime, so the fraction still
  // reads as the time.
  out = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDateTime(std::string_view s, const FormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDateTime(s, dt, fs))
    throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return dt;
}

TDateTime StrToDate(std::string_view s, const FormatSettings& fs) {
  TDateTime dt;
  if (!TryStrToDate(s, dt, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return dt;
}

}  // namespace orva

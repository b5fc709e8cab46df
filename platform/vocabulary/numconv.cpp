/*
 * Converts between numbers and text without regard to locale. Floats print through printf's %G and
 * are trimmed to a fixed shape. Integers and floats parse with from_chars once blanks, signs and
 * prefixes are handled by hand. Fixed-point decimals go through DecimalText, which ReadDecimalText
 * fills and ScaledDecimal, RoundedDecimal and DecimalToStr consume. The throwing Str* functions
 * wrap the Try* ones and raise EConvertError quoting the input.
 */
#include "platform/vocabulary/numconv.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vocabulary/datetime.h"

namespace orva::platform {

namespace {

// General format with `digits` significant digits, as FloatToStr writes it.
std::string GeneralFloatText(double v, int digits) {
  char buf[64];
  // %G picks fixed or exponent form and drops trailing zeros: 1e20 at 15 digits prints "1E+20",
  // trimmed below to "1E20", and 1e-5 prints "1E-05", trimmed to "1E-5".
  std::snprintf(buf, sizeof buf, "%.*G", digits, v);
  std::string s(buf);
  if (s == "INF") return "INF";
  if (s == "-INF") return "-INF";
  // A NaN's sign is dropped so that every NaN prints the same.
  if (s == "NAN" || s == "-NAN") return "NAN";
  const size_t e = s.find('E');
  if (e == std::string::npos) return s;
  // Exponent without "+" and leading zeros.
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    neg = exp[0] == '-';
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "E" + (neg ? "-" : "") + exp;
}

}  // namespace

std::string FloatToStr(double v) {
  return GeneralFloatText(v, 15);
}

std::string FloatToStrExact(double v) {
  // Tries 15 and then 16 digits, stopping at the first text that reads back equal. 0.1+0.2 prints
  // "0.3" both times because %G drops trailing zeros, so it falls through to 17 digits,
  // "0.30000000000000004".
  for (int digits = 15; digits < 17; ++digits) {
    std::string s = GeneralFloatText(v, digits);
    if (std::strtod(s.c_str(), nullptr) == v) return s;
  }
  return GeneralFloatText(v, 17);
}

bool TryStrToInt64(std::string_view s, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + s.size();
  // Reading into a uint64 makes from_chars refuse a second sign, and lets "-9223372036854775808"
  // reach its magnitude 2^63 before the range checks.
  auto [p, ec] = std::from_chars(first, last, v, base);
  if (ec != std::errc() || p != last) return false;
  if (neg) {
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // Negating in unsigned arithmetic turns 2^63 into INT64_MIN without signed overflow.
    out = static_cast<int64_t>(0 - v);
  } else {
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(v);
  }
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
  int64_t v;
  // Reading 64 bits first means values just outside int32 are refused rather than wrapped.
  if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

DecimalText ReadDecimalText(std::string_view s) {
  DecimalText d;
  size_t i = 0;
  // No blanks are skipped; text that starts with one yields no digits and a length of 0.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  const auto digits = [&] {
    const size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return s.substr(first, i - first);
  };
  d.whole = digits();
  if (i < s.size() && s[i] == '.') {
    d.point = true;
    ++i;
    d.fraction = digits();
  }
  // For example, "-12.5x" gives negative, whole "12", fraction "5" and length 5.
  d.length = i;
  return d;
}

bool ScaledDecimal(const DecimalText& d, int places, int64_t& out) {
  constexpr uint64_t kMagnitudeLimit = static_cast<uint64_t>(INT64_MAX) + 1;
  uint64_t v = 0;
  // The guard keeps v*10+digit at most 2^63, the magnitude INT64_MIN needs.
  const auto add = [&](char c) {
    if (v > (kMagnitudeLimit - (c - '0')) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    return true;
  };
  for (char c : d.whole)
    if (!add(c)) return false;
  // Fraction digits past places are cut, and missing ones count as zero: "1.2" at 3 places is
  // 1200, and "1.239" at 2 places is 123.
  for (int i = 0; i < places; ++i)
    if (!add(static_cast<size_t>(i) < d.fraction.size() ? d.fraction[i] : '0')) return false;
  if (d.negative) {
    out = static_cast<int64_t>(0 - v);
  } else {
    // A magnitude of 2^63 fits only as a negative value.
    if (v == kMagnitudeLimit) return false;
    out = static_cast<int64_t>(v);
  }
  return true;
}

bool RoundedDecimal(const DecimalText& d, int places, int64_t& out) {
  int64_t v;
  if (!ScaledDecimal(d, places, v)) return false;
  const size_t next = static_cast<size_t>(places);
  // Only the first dropped digit decides, and a 5 or more moves the value away from zero: "1.235"
  // at 2 places is 124, and "-1.235" is -124.
  if (next < d.fraction.size() && d.fraction[next] >= '5') {
    if (d.negative ? v == INT64_MIN : v == INT64_MAX) return false;
    v += d.negative ? -1 : 1;
  }
  out = v;
  return true;
}

std::string DecimalToStr(const DecimalText& d) {
  std::string_view whole = d.whole, fraction = d.fraction;
  while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out;
  // The sign test uses the stripped digits, so any form of zero prints without a sign.
  if (d.negative && !(whole.empty() && fraction.empty())) out += '-';
  if (whole.empty()) {
    out += '0';
  } else {
    out += whole;
  }
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

std::string ScaledToStr(int64_t v, int places) {
  // The magnitude is taken in unsigned arithmetic so INT64_MIN converts without overflow.
  const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(a);
  // Pads to places+1 digits so at least one whole digit remains: 5 at 3 places becomes "0005",
  // then "0.005".
  if (digits.size() <= static_cast<size_t>(places))
    digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
  const size_t point = digits.size() - static_cast<size_t>(places);
  DecimalText d;
  d.negative = v < 0;
  d.whole = std::string_view(digits).substr(0, point);
  d.fraction = std::string_view(digits).substr(point);
  d.point = places > 0;
  return DecimalToStr(d);
}

bool FloatToDecimalStr(double v, std::string& out) {
  // Fixed notation of a double has at most 309 whole and 1074 fraction digits.
  char buf[1100];
  // to_chars in fixed form with no precision writes the shortest digits that read back as v.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const DecimalText d = ReadDecimalText(text);
  if (d.length != text.size() || d.whole.empty()) return false;  // inf, nan
  out = DecimalToStr(d);
  return true;
}

bool DigitsValue(std::string_view s, int32_t& out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v far inside int64 before the next multiply.
    if (v > INT32_MAX) return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(std::string_view s, double& out) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return false;
  std::string_view t = s.substr(b, e - b);
  // from_chars refuses a leading '+', so it is removed here; a '-' right after it would otherwise
  // be read as the sign.
  if (t[0] == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t[0] == '-') return false;  // one sign only
  }
  if (t.empty()) return false;
  // Decimal digits only: no "inf", "nan" or hex forms.
  for (char c : t) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  }
  // An out-of-range magnitude gives an error code, and p must reach the end, so "1e" or "1.2.3",
  // which stop early, fail.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
  return ec == std::errc() && p == t.data() + t.size();
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

}  // namespace orva::platform

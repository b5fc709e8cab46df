// Number-to-text and text-to-number conversions of the platform.
#ifndef ORVA_PLATFORM_VOCABULARY_NUMCONV_H_
#define ORVA_PLATFORM_VOCABULARY_NUMCONV_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::platform {

// General format with 15 significant digits ("1.5", "1E20", "1E-5"), "." as
// the decimal separator.
std::string FloatToStr(double v);
// As FloatToStr, with the fewest significant digits (15 to 17) that read
// back as v ("0.30000000000000004"); infinities and NaN as FloatToStr.
std::string FloatToStrExact(double v);
// Leading blanks, an optional sign, digits; optional "$" hex form. Raises
// EConvertError ("'x' is not a valid integer value").
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, int32_t& out);
bool TryStrToInt64(std::string_view s, int64_t& out);
// Decimal text with "." whatever the locale, optional exponent; raises
// EConvertError ("'x' is not a valid floating point value").
double StrToFloat(std::string_view s);
bool TryStrToFloat(std::string_view s, double& out);

// Decimal text read from the start: an optional sign, digits, an optional "."
// and digits after it. Each caller puts its own rule on top (whole text or a
// leading part, digits required on which side, how many places).
struct DecimalText {
  bool negative = false;
  std::string_view whole;     // digits before the point, maybe none
  bool point = false;         // a "." was read
  std::string_view fraction;  // digits after the point, maybe none
  size_t length = 0;          // characters read; s[length] is the first left
};
DecimalText ReadDecimalText(std::string_view s);
// The value scaled by 10^places (digits beyond places cut), sign applied;
// false when it falls outside int64.
bool ScaledDecimal(const DecimalText& d, int places, int64_t& out);
// As ScaledDecimal, rounded half away from zero at the last place kept.
bool RoundedDecimal(const DecimalText& d, int places, int64_t& out);
// The value as exact decimal text: "-" when below zero, the whole digits
// without leading zeros (at least "0"), then "." and the fraction when it
// has digits other than trailing zeros ("-007.50" is "-7.5", "-0.0" is "0").
std::string DecimalToStr(const DecimalText& d);
// v / 10^places (0 <= places <= 18) as DecimalToStr writes it, exactly.
std::string ScaledToStr(int64_t v, int places);
// The shortest decimal text that reads back as v, as DecimalToStr writes it
// (no exponent); false for an infinity or NaN.
bool FloatToDecimalStr(double v, std::string& out);
// s all digits, at least one; false when it does not fit int32.
bool DigitsValue(std::string_view s, int32_t& out);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_VOCABULARY_NUMCONV_H_

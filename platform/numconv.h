// Number-to-text and text-to-number conversions of the platform.
#ifndef ORVA_PLATFORM_NUMCONV_H_
#define ORVA_PLATFORM_NUMCONV_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::platform {

// General format with 15 significant digits ("1.5", "1E20", "1E-5"), "." as
// the decimal separator.
std::string FloatToStr(double v);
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

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_NUMCONV_H_

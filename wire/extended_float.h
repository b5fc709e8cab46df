// The x87 80-bit extended float (sign, 15-bit exponent biased by 16383,
// 64-bit significand with an explicit integer bit), stored little-endian,
// converted to and from double without relying on long double.
#ifndef ORVA_WIRE_EXTENDED_FLOAT_H_
#define ORVA_WIRE_EXTENDED_FLOAT_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace orva::wire {

using Extended80 = std::array<uint8_t, 10>;

// Exact: every double is representable.
Extended80 DoubleToExtended(double d);
// Rounds to the nearest double; out-of-range values become infinities or zeros.
double ExtendedToDouble(const Extended80& e);

// The extended nearest to digits x 10^exponent10 (ties to even), negative
// when asked, so an exact decimal gets there without a double between: its
// 64-bit significand holds 18 decimal digits. digits are decimal digits,
// leading zeros allowed; none, or only zeros, give a zero. False when the
// value lies beyond the extended's normal range (out is then untouched).
bool DecimalToExtended(bool negative, std::string_view digits, int exponent10, Extended80& out);
// v / 10^places (0 <= places <= 18) the same way.
Extended80 ScaledToExtended(int64_t v, int places);

}  // namespace orva::wire

#endif  // ORVA_WIRE_EXTENDED_FLOAT_H_

// The x87 80-bit extended float (sign, 15-bit exponent biased by 16383,
// 64-bit significand with an explicit integer bit), stored little-endian,
// converted to and from double without relying on long double.
#ifndef ORVA_WIRE_EXTENDED_FLOAT_H_
#define ORVA_WIRE_EXTENDED_FLOAT_H_

#include <array>
#include <cstdint>

namespace orva::wire {

using Extended80 = std::array<uint8_t, 10>;

// Exact: every double is representable.
Extended80 DoubleToExtended(double d);
// Rounds to the nearest double; out-of-range values become infinities or zeros.
double ExtendedToDouble(const Extended80& e);

}  // namespace orva::wire

#endif  // ORVA_WIRE_EXTENDED_FLOAT_H_

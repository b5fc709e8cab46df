#include "wire/extended_float.h"

#include <bit>
#include <cmath>
#include <limits>

namespace orva::wire {
namespace {

constexpr int kBias = 16383;

Extended80 Pack(bool negative, uint16_t exponent, uint64_t significand) {
  Extended80 e{};
  for (int i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(significand >> (8 * i));
  const uint16_t se = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
  e[8] = static_cast<uint8_t>(se & 0xFF);
  e[9] = static_cast<uint8_t>(se >> 8);
  return e;
}

}  // namespace

Extended80 DoubleToExtended(double d) {
  const bool negative = std::signbit(d);
  if (d == 0) return Pack(negative, 0, 0);
  if (std::isinf(d)) return Pack(negative, 0x7FFF, 0x8000000000000000ull);
  if (std::isnan(d)) {
    // Quiet NaN carrying the double's payload in the upper fraction bits.
    const uint64_t payload = std::bit_cast<uint64_t>(d) & 0x000FFFFFFFFFFFFFull;
    return Pack(negative, 0x7FFF, 0xC000000000000000ull | (payload << 11));
  }
  int exp = 0;
  const double m = std::frexp(std::fabs(d), &exp);  // m in [0.5, 1)
  // m has at most 53 significant bits, so the scaled value is exact.
  const uint64_t significand = static_cast<uint64_t>(std::ldexp(m, 64));
  return Pack(negative, static_cast<uint16_t>(exp - 1 + kBias), significand);
}

double ExtendedToDouble(const Extended80& e) {
  uint64_t significand = 0;
  for (int i = 0; i < 8; ++i) significand |= static_cast<uint64_t>(e[i]) << (8 * i);
  const uint16_t se = static_cast<uint16_t>(e[8] | (e[9] << 8));
  const bool negative = (se & 0x8000) != 0;
  const int exponent = se & 0x7FFF;
  double r;
  if (exponent == 0x7FFF) {
    r = (significand << 1) == 0 ? std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::quiet_NaN();
  } else if (significand == 0) {
    r = 0;
  } else {
    // Round the 64-bit significand to 53 bits (to nearest, ties to even) so
    // that only one rounding happens for normal results.
    const int lead = std::countl_zero(significand);
    significand <<= lead;
    uint64_t top = significand >> 11;
    const uint64_t rest = significand & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (top & 1))) ++top;
    // top may have carried to 2^53; ldexp handles it exactly.
    const int e2 = (exponent == 0 ? 1 : exponent) - kBias - 63 - lead + 11;
    r = std::ldexp(static_cast<double>(top), e2);
  }
  return negative ? -r : r;
}

}  // namespace orva::wire

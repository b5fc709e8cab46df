#include "wire/extended_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Hex;
using testing::ToHex;

std::string Bytes(const Extended80& e) {
  return std::string(e.begin(), e.end());
}

Extended80 FromHex(const char* hex) {
  const std::string b = Hex(hex);
  Extended80 e{};
  std::copy(b.begin(), b.end(), e.begin());
  return e;
}

TEST(ExtendedFloat, KnownEncodings) {
  struct Case {
    double value;
    const char* hex;  // little-endian, as on the wire
  };
  const Case cases[] = {
      {0.0, "00000000000000000000"},
      {-0.0, "00000000000000000080"},
      {1.0, "0000000000000080FF3F"},
      {-2.0, "000000000000008000C0"},
      {0.5, "0000000000000080FE3F"},
      {3.0, "00000000000000C00040"},
      {std::numeric_limits<double>::infinity(), "0000000000000080FF7F"},
      {std::numeric_limits<double>::denorm_min(), "0000000000000080CD3B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Bytes(DoubleToExtended(c.value))), ToHex(Hex(c.hex))) << c.value;
    const double back = ExtendedToDouble(FromHex(c.hex));
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
}

TEST(ExtendedFloat, RoundTripsDoubles) {
  const double values[] = {0.1,
                           -123456.789,
                           1e300,
                           -1e-300,
                           2.2250738585072014e-308,
                           std::numeric_limits<double>::max(),
                           45000.999988425926};
  for (double v : values) EXPECT_EQ(ExtendedToDouble(DoubleToExtended(v)), v) << v;
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
}

TEST(ExtendedFloat, ReadsWhatDoublesCannotHold) {
  // 1 + 2^-63 rounds to 1; 1 + 2^-53 (a tie) rounds to even; beyond the
  // double range gives infinity, below it zero.
  EXPECT_EQ(ExtendedToDouble(FromHex("0100000000000080FF3F")), 1.0);
  EXPECT_EQ(ExtendedToDouble(FromHex("0004000000000080FF3F")), 1.0);
  EXPECT_EQ(ExtendedToDouble(FromHex("000C000000000080FF3F")), 1.0 + 2 * 2.220446049250313e-16);
  EXPECT_EQ(ExtendedToDouble(FromHex("0000000000000080FE7F")),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(ExtendedToDouble(FromHex("00000000000000800100")), 0.0);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(FromHex("00000000000000C0FF7F"))));
}

}  // namespace
}  // namespace orva::wire

/*
 * Checks the conversions between double and the 80-bit extended against byte strings written as
 * hex in wire order, both ways wherever a double holds the value. Decimal and scaled-integer
 * inputs are compared with expected encodings directly, and two rejected decimal calls must leave
 * their output alone.
 */
#include "wire/extended_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Hex;
using testing::ToHex;

// Copies the ten bytes into a string so that ToHex can print them when a check fails.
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
  // Each case is checked in both directions: first the encoding of the double, then the double
  // read back from the expected bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Bytes(DoubleToExtended(c.value))), ToHex(Hex(c.hex))) << c.value;
    const double back = ExtendedToDouble(FromHex(c.hex));
    EXPECT_EQ(back, c.value);
    // signbit tells -0.0 from 0.0, which EXPECT_EQ on the values cannot do because the two compare
    // equal.
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
}

TEST(ExtendedFloat, RoundTripsDoubles) {
  // The list includes the smallest normal double and the largest, so both ends of the double's
  // exponent range pass through the extended.
  const double values[] = {0.1,
                           -123456.789,
                           1e300,
                           -1e-300,
                           2.2250738585072014e-308,
                           std::numeric_limits<double>::max(),
                           45000.999988425926};
  for (double v : values) EXPECT_EQ(ExtendedToDouble(DoubleToExtended(v)), v) << v;
  // NaN is checked with isnan because a NaN never compares equal, not even to itself.
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::nan("")))));
}

TEST(ExtendedFloat, ReadsWhatDoublesCannotHold) {
  // 1 + 2^-63 rounds to 1; 1 + 2^-53 (a tie) rounds to even; beyond the
  // double range gives infinity, below it zero.
  EXPECT_EQ(ExtendedToDouble(FromHex("0100000000000080FF3F")), 1.0);
  EXPECT_EQ(ExtendedToDouble(FromHex("0004000000000080FF3F")), 1.0);
  // 2.220446049250313e-16 is the double epsilon, so the expected value lies two double steps above
  // 1.
  EXPECT_EQ(ExtendedToDouble(FromHex("000C000000000080FF3F")), 1.0 + 2 * 2.220446049250313e-16);
  EXPECT_EQ(ExtendedToDouble(FromHex("0000000000000080FE7F")),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(ExtendedToDouble(FromHex("00000000000000800100")), 0.0);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(FromHex("00000000000000C0FF7F"))));
}

// Decimals to the nearest extended, ties to even, without a double between:
// within the 18 digits the significand holds, past 38 digits (beyond 128
// bits), and in the ties a remainder far below the last place decides.
TEST(ExtendedFloat, DecimalsGoToTheNearestExtended) {
  struct Case {
    bool negative;
    const char* digits;
    int exponent10;
    const char* hex;
  };
  const Case cases[] = {
      {false, "999999999999999999", -4, "F3FFFF7FF420E6B52D40"},
      {false, "999999999999999999", -2, "F6FFFF03BFC91B8E3440"},
      {false, "1", -1, "CDCCCCCCCCCCCCCCFB3F"},
      {false, "0001234567890123456789", -4, "995BF3BE1B0C91E02D40"},
      {true, "9223372036854775808", -4, "2C6519E25817B7D130C0"},
      {false, "123456789012345678901234567890123456789012345678905", -1, "CA83AF9A36F62787A240"},
      {false, "1", -30, "32FC145EF75F42A29B3F"},
      {false, "18446744073709551617", 0, "00000000000000803F40"},
      {false, "18446744073709551619", 0, "02000000000000803F40"},
      {false, "18446744073709551617000001", -6, "01000000000000803F40"},
      {false, "25", -1, "00000000000000A00040"},
      {true, "000", -2, "00000000000000000080"},
      {false, "", 0, "00000000000000000000"},
  };
  // ASSERT_TRUE ends the test at the first rejected case, because its bytes would then mean
  // nothing.
  for (const Case& c : cases) {
    Extended80 e{};
    ASSERT_TRUE(DecimalToExtended(c.negative, c.digits, c.exponent10, e)) << c.digits;
    EXPECT_EQ(ToHex(Bytes(e)), ToHex(Hex(c.hex))) << c.digits << "e" << c.exponent10;
  }
  // Extended80{} is all zero bytes, so the comparison afterwards shows that neither rejected call
  // wrote to out.
  Extended80 untouched{};
  EXPECT_FALSE(DecimalToExtended(false, "1", 5000, untouched));
  EXPECT_FALSE(DecimalToExtended(true, "12", -4935, untouched));
  EXPECT_EQ(untouched, Extended80{});
}

TEST(ExtendedFloat, ScaledIntegersAsTheirDecimals) {
  const struct {
    int64_t v;
    int places;
    const char* hex;
  } cases[] = {
      {999999999999999999, 4, "F3FFFF7FF420E6B52D40"},
      {INT64_MIN, 4, "2C6519E25817B7D130C0"},
      {1, 4, "2C6519E25817B7D1F13F"},
      {0, 4, "00000000000000000000"},
      {-25000, 4, "00000000000000A000C0"},
  };
  // INT64_MIN must give the same bytes as the negative decimal 9223372036854775808e-4 in the
  // decimal test, a magnitude that int64_t cannot hold as a positive value.
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Bytes(ScaledToExtended(c.v, c.places))), ToHex(Hex(c.hex))) << c.v;
  }
  // A value a double holds exactly is the extended of that double.
  EXPECT_EQ(ScaledToExtended(12345, 1), DoubleToExtended(1234.5));
  EXPECT_EQ(ScaledToExtended(-625, 4), DoubleToExtended(-0.0625));
}

}  // namespace
}  // namespace orva::wire

/*
 * Tests for the variant stream encoding and the string and byte-array helpers. Values are written
 * into a MemoryStream and the bytes compared as hex, then read back to check types, bounds and
 * elements. Malformed or unsupported input must raise a given message and error class. Encode and
 * Decode are the shared path for the variant tests, and Decode also requires that the reader
 * consume every input byte.
 */
#include "wire/uROBinaryHelpers.h"

#include <gtest/gtest.h>

#include "platform/vocabulary/reader_limits.h"
#include "platform/vocabulary/variant_codec.h"
#include "wire/ro_exception.h"
#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Hex;
using testing::ToHex;

// Writes one variant into a fresh stream and hands back the stream's bytes.
std::string Encode(const Variant& v) {
  MemoryStream s;
  WriteVariantToStream(s, v);
  return s.Release();
}

// The check does not stop the test, so a reader that stops early fails the case even when the
// value it returns matches.
Variant Decode(const std::string& bytes) {
  MemoryStream s(bytes);
  Variant v = ReadVariantFromStream(s);
  EXPECT_EQ(s.Remaining(), 0u) << "trailing bytes after " << ToHex(bytes);
  return v;
}

struct EncodeCase {
  const char* what;
  Variant value;
  const char* hex;
};

// Each type code is a 32-bit little-endian word before the payload, so integer 7 is 03000000 then
// 07000000. Wide text goes as UTF-8 behind its byte count, so é gives count 2 and C3A9, while
// 8-bit strings (code 0100) keep their bytes unchanged.
TEST(VariantEncoding, WritesTypeCodeAndPayload) {
  const EncodeCase cases[] = {
      {"empty", Variant(), "00000000"},
      {"null", Variant::Null(), "01000000"},
      {"smallint", Variant(-2, varSmallint), "02000000 FEFF"},
      {"integer", Variant(7), "03000000 07000000"},
      {"single 1.5", Variant::Single(1.5f), "04000000 0000C03F"},
      {"double 1.5", Variant(1.5), "05000000 000000000000F83F"},
      {"currency 1.2345", Variant::Currency(12345), "06000000 3930000000000000"},
      {"date 1.5", Variant::Date(1.5), "07000000 000000000000F83F"},
      {"wide abc", Variant(std::u16string(u"abc")), "08000000 03000000 616263"},
      {"wide e-acute as UTF-8", Variant(std::u16string(u"\u00e9")), "08000000 02000000 C3A9"},
      {"not given", Variant::NotGiven(), "0A000000"},
      {"boolean true", Variant(true), "0B000000 01"},
      {"boolean false", Variant(false), "0B000000 00"},
      {"shortint", Variant(-1, varShortInt), "10000000 FF"},
      {"byte", Variant(200, varByte), "11000000 C8"},
      {"word", Variant(65535, varWord), "12000000 FFFF"},
      {"longword", Variant(4000000000LL, varLongWord), "13000000 00286BEE"},
      {"int64", Variant(int64_t{1} << 40), "14000000 0000000000010000"},
      {"ansi string bytes unchanged", Variant(std::string("a\xE9")), "00010000 02000000 61E9"},
      {"byte array", Variant::ByteArray("\x01\x02", 5), "11200000 02000000 0102"},
  };
  // Both sides pass through ToHex so that a mismatch prints readable bytes.
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(ToHex(Encode(c.value)), ToHex(Hex(c.hex))) << c.what;
  }
}

// The header is code 200C, low bound 1 and high bound 5, which is the low bound plus five items
// minus one. 2^40 is out of 32-bit range, so it becomes the double 4270000000000000, and
// 3000000000 becomes a double for the same reason.
TEST(VariantEncoding, ArraysCarryBoundsAndAutomationFormElements) {
  const Variant a = Variant::Array(
      varVariant, 1,
      {Variant(5, varByte), Variant(int64_t{1} << 40), Variant(3000000000LL, varLongWord),
       Variant(std::string("x")), Variant(-7, varShortInt)});
  // Elements: byte -> integer, big int64 -> double, big longword -> double,
  // 8-bit string -> wide string, shortint -> integer.
  EXPECT_EQ(ToHex(Encode(a)), ToHex(Hex("0C200000 01000000 05000000"
                                        "03000000 05000000"
                                        "05000000 0000000000007042"
                                        "05000000 000000C00B5AE641"
                                        "08000000 01000000 78"
                                        "03000000 F9FFFFFF")));
  // items is indexed from 0 whatever the low bound, so items[1] is the int64 element, which now
  // reads back as a double.
  const Variant back = Decode(Encode(a));
  ASSERT_TRUE(back.IsArray());
  EXPECT_EQ(back.array().elem_type, varVariant);
  EXPECT_EQ(back.array().low_bound, 1);
  EXPECT_EQ(back.array().items[1].type(), varDouble);
  EXPECT_EQ(back.array().items[3].raw_wide(), u"x");
}

// The array code 2100 combines the array bit with the string element type. The element itself is
// still written in automation form as a wide string (08000000), yet elem_type is kept on reading.
TEST(VariantEncoding, ArrayKeepsItsOwnElementType) {
  const Variant a = Variant::Array(varString, 0, {Variant("ab")});
  EXPECT_EQ(ToHex(Encode(a)), ToHex(Hex("00210000 00000000 00000000 08000000 02000000 6162")));
  const Variant back = Decode(Encode(a));
  EXPECT_EQ(back.array().elem_type, varString);
}

// Word and longword are written as their bits and read back as the signed type of the same width.
// For example, 65535 is FFFF, which reads as smallint -1.
TEST(VariantEncoding, ReadsBackTheNarrowedTypes) {
  struct Case {
    Variant written;
    uint16_t type;
    int64_t value;
  };
  const Case cases[] = {
      {Variant(65535, varWord), varSmallint, -1},
      {Variant(4294967295LL, varLongWord), varInteger, -1},
      {Variant(-3, varShortInt), varShortInt, -3},
      {Variant(250, varByte), varByte, 250},
  };
  for (const Case& c : cases) {
    const Variant v = Decode(Encode(c.written));
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(v.raw_int(), c.value);
  }
}

// Whatever the written bounds, the byte array reads back as 0 to count - 1, here 0 to 2 for three
// bytes.
TEST(VariantEncoding, ByteArrayReadsBackFromZero) {
  const Variant v = Decode(Encode(Variant::ByteArray("abc", 5)));
  EXPECT_EQ(v.array().low_bound, 0);
  EXPECT_EQ(v.array().high_bound(), 2);
  EXPECT_EQ(v.array().bytes, "abc");
}

TEST(VariantEncoding, AnyNonZeroBooleanByteIsTrue) {
  EXPECT_TRUE(Decode(Hex("0B000000 7F")).AsBoolean());
}

// The type name labels any value that fails to round-trip.
TEST(VariantEncoding, RoundTripsEveryScalar) {
  const Variant values[] = {Variant(),
                            Variant::Null(),
                            Variant(-12345),
                            Variant(-2.25),
                            Variant::Single(3),
                            Variant::Currency(-99),
                            Variant::Date(45000.25),
                            Variant(std::u16string(u"\u20ac x")),
                            Variant(true),
                            Variant(int64_t{-1} << 50),
                            Variant("plain"),
                            Variant::NotGiven()};
  for (const Variant& v : values) EXPECT_EQ(Decode(Encode(v)), v) << Variant::TypeName(v.type());
}

// An object reference at the top level and one inside an array are refused with different
// messages.
TEST(VariantEncoding, RefusesWhatItCannotCarry) {
  struct Case {
    Variant value;
    const char* message;
  };
  const Case cases[] = {
      {Variant(std::shared_ptr<automation::Dispatch>()), "Unsupported variant type \"9\""},
      {Variant::Array(varVariant, 0, {Variant(std::shared_ptr<automation::Dispatch>())}),
       "Marshaling of IDispatch (9) type variants is not supported."},
  };
  for (const Case& c : cases) {
    try {
      Encode(c.value);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(VariantEncoding, RefusesMalformedInput) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // Codes are reported in decimal over all 32 bits, so 03000100 is 0x10003, shown as 65539, and
  // 0x2009 is shown as 8201. The huge bounds run from 0x80000000 (the least int32) to the greatest
  // int32.
  const Case cases[] = {
      {"unknown code", Hex("0D000000"), "Unsupported variant type \"13\""},
      {"nested variant", Hex("0C000000"), "Unsupported variant type \"12\""},
      {"object reference", Hex("09000000"), "Unsupported variant type \"9\""},
      {"upper bits set", Hex("03000100 00000000"), "Unsupported variant type \"65539\""},
      {"array of objects", Hex("09200000 00000000 00000000"), "Unsupported variant type \"8201\""},
      {"short code", Hex("0300"), "Stream read error"},
      {"short payload", Hex("05000000 0000"), "Stream read error"},
      {"string longer than the rest", Hex("00010000 10000000 41"), "Stream read error"},
      {"missing string length", Hex("08000000 01"), "Unexpected end of stream."},
      {"byte array longer than the rest", Hex("11200000 FFFFFF7F 00"), "Stream read error"},
      {"negative byte array count", Hex("11200000 FFFFFFFF"), "Stream read error"},
      {"huge array bounds", Hex("0C200000 00000080 FFFFFF7F"), "Stream read error"},
      {"high below low", Hex("0C200000 05000000 01000000"), "Stream read error"},
  };
  for (const Case& c : cases) {
    try {
      Decode(c.bytes);
      ADD_FAILURE() << "no error for " << c.what;
    } catch (const std::exception& e) {
      // Only the plain stream read error maps to EReadError, and every other message maps to
      // EROException.
      EXPECT_STREQ(e.what(), c.message) << c.what;
      // An exception reply names the class: short input is the stream read
      // error of every other reader, the rest this layer's own error.
      const std::string expected_class =
          std::string(c.message) == "Stream read error" ? "EReadError" : "EROException";
      EXPECT_EQ(ErrorClassName(e), expected_class) << c.what;
    }
  }
}

// FFFFFFFF is a length of -1, which reads as empty with nothing after it. Decode also checks that
// no byte is left.
TEST(VariantEncoding, NegativeStringLengthReadsEmpty) {
  EXPECT_EQ(Decode(Hex("00010000 FFFFFFFF")).raw_string(), "");
}

// Arrays of one variant each, nested as deep as the readers' limit allows,
// read; one more, or many more, are refused, not recursed without bound.
TEST(VariantEncoding, DeeplyNestedArraysAreRefusedNotRecursedWithoutBound) {
  // Each 12-byte group is an array with bounds 0 to 0 holding one variant, and the final 00000000
  // is the empty variant inside the innermost array. At limit + 1 the reader must throw EReadError
  // rather than recurse further.
  const int limit = platform::ReaderLimits{}.variant_array_depth;
  for (const int depth : {limit, limit + 1, 10000}) {
    SCOPED_TRACE(depth);
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += Hex("0C200000 00000000 00000000");
    bytes += Hex("00000000");
    if (depth <= limit) {
      EXPECT_EQ(Decode(bytes).type(), varArray | varVariant);
    } else {
      EXPECT_THROW(Decode(bytes), EReadError);
    }
  }
}

TEST(StreamStrings, ReadStreamStringChecksLength) {
  struct Case {
    std::string bytes;
    int32_t max;
    const char* result;  // null: an error with message
    const char* message;
  };
  // A null result with a null message means the read must succeed without checking the text. That
  // case holds a length exactly equal to the 256 maximum, which is accepted, while 257 is refused.
  // A length of -1 under maximum 10 still reads as empty. Two bytes cannot hold a length, and a
  // stated 5 with one byte present is short data.
  const Case cases[] = {
      {testing::Counted("abc"), -1, "abc", nullptr},
      {testing::Counted(std::string(256, 'n')), 256, nullptr, nullptr},
      {testing::Counted(std::string(257, 'n')), 256, nullptr,
       "Stream read error: Invalid string length \"257\""},
      {Hex("FFFFFFFF"), 10, "", nullptr},
      {Hex("0100"), -1, nullptr, "Unexpected end of stream."},
      {Hex("05000000 41"), -1, nullptr, "Stream read error"},
  };
  for (const Case& c : cases) {
    MemoryStream s(c.bytes);
    if (c.message == nullptr) {
      const std::string got = ReadStreamString(s, c.max);
      if (c.result != nullptr) {
        EXPECT_EQ(got, c.result);
      }
      // Every successful read must consume the whole input.
      EXPECT_EQ(s.Remaining(), 0u);
    } else {
      try {
        ReadStreamString(s, c.max);
        ADD_FAILURE() << "no error, expected " << c.message;
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(ByteArrays, RestOfStreamAndBackToText) {
  // After Seek(3) only "abc" remains. The byte array still starts at bound 0, and a non-array
  // integer is refused by BytesToStr.
  MemoryStream s(std::string("xyzabc"));
  s.Seek(3);
  const Variant v = StreamRestToBytes(s);
  EXPECT_EQ(v.array().low_bound, 0);
  EXPECT_EQ(BytesToStr(v), "abc");
  EXPECT_EQ(BytesToStr(Variant()), "");
  EXPECT_THROW(BytesToStr(Variant(3)), EROException);
}

// The message gives the refused variant's type code in decimal, 3 for an integer.
TEST(ByteArrays, CheckVariantArrayNamesTheType) {
  try {
    CheckVariantArray(Variant(3));
    FAIL();
  } catch (const EROException& e) {
    EXPECT_STREQ(e.what(), "Variant must be Array, but is 3");
  }
}

}  // namespace
}  // namespace orva::wire

// Number, ANSI text and variant conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/numconv.h"
#include "platform/vocabulary/variant.h"

namespace orva::platform {
namespace {

// Runs try_parse over each case: it succeeds exactly when a value is expected.
template <typename T, typename Case, size_t N, typename Parse>
void ExpectParses(const Case (&cases)[N], Parse try_parse) {
  // v starts value-initialized and is compared only where a value is expected, so what a failed
  // parse leaves in it is not checked.
  for (const Case& c : cases) {
    T v{};
    EXPECT_EQ(try_parse(c.text, v), c.value.has_value()) << c.text;
    if (c.value) {
      EXPECT_EQ(v, *c.value) << c.text;
    }
  }
}

// Up to 15 significant digits. 0.0001 stays plain while 0.00001 and 1e15 switch to "E" with no
// plus sign, and 1/3 is cut to 15 threes.
TEST(NumConvTest, FloatToStr) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1.5, "1.5"},
               {100, "100"},
               {-2.5, "-2.5"},
               {1e20, "1E20"},
               {1.5e-7, "1.5E-7"},
               {0.0001, "0.0001"},
               {0.00001, "1E-5"},
               {1e15, "1E15"},
               {123456789012345.0, "123456789012345"},
               {1.0 / 3, "0.333333333333333"}};
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
}

// As many digits as read back: what 15 already show stays as FloatToStr has it.
TEST(NumConvTest, FloatToStrExact) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1.5, "1.5"},
               {1e20, "1E20"},
               {0.00001, "1E-5"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.0 / 3, "0.3333333333333333"},
               {1e23, "1E23"},
               {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
               {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247E-324"},
               {std::numeric_limits<double>::infinity(), "INF"}};
  // 0.1 + 0.2 needs all 17 digits, while denorm_min keeps its 15-digit form because that form
  // already reads back. Infinity is written as "INF".
  for (const Case& c : cases) EXPECT_EQ(FloatToStrExact(c.v), c.text) << c.text;
}

// Leading blanks are accepted but trailing ones are not. "$" and "0x" both mark hex, so "$1F" is
// 31. INT32_MIN parses, but 2147483648, one past INT32_MAX, fails, and only one sign is allowed.
TEST(NumConvTest, TextToInteger) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"12", 12},
               {"  12", 12},
               {"-12", -12},
               {"+12", 12},
               {"$1F", 31},
               {"0x1f", 31},
               {"-2147483648", INT32_MIN},
               {"2147483648", std::nullopt},
               {"12 ", std::nullopt},
               {"", std::nullopt},
               {"-", std::nullopt},
               {"$", std::nullopt},
               {"1.5", std::nullopt},
               {"--1", std::nullopt},
               {"+-1", std::nullopt}};
  ExpectParses<int32_t>(cases, [](const char* t, int32_t& v) { return TryStrToInt(t, v); });
  // The throwing form raises EConvertError where TryStrToInt returns false, and the 64-bit form
  // reaches INT64_MIN.
  EXPECT_THROW(StrToInt("x"), EConvertError);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
}

// Blanks are allowed at both ends. Infinities, NaN, hex, a comma as the point and values past
// double range such as 1e400 all fail, while ".5" and "5." parse.
TEST(NumConvTest, TextToFloat) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1.5", 1.5},
               {" 1.5 ", 1.5},
               {"-1e3", -1000},
               {"+2", 2},
               {".5", 0.5},
               {"5.", 5},
               {"inf", std::nullopt},
               {"-infinity", std::nullopt},
               {"nan", std::nullopt},
               {"+-5", std::nullopt},
               {"1,5", std::nullopt},
               {"0x10", std::nullopt},
               {"1e400", std::nullopt},
               {"", std::nullopt},
               {" ", std::nullopt}};
  ExpectParses<double>(cases, [](const char* t, double& v) { return TryStrToFloat(t, v); });
}

// length counts the bytes read from the start. "-0.5x" stops before the x at 4, "1.2.3" at the
// second point at 3, and "1e5" at the e at 1. A sign alone still counts ("-" gives 1), a second
// sign ends the text ("+-1" gives 1), and a leading blank or a byte above 0x7F gives 0.
TEST(NumConvTest, DecimalTextParts) {
  struct Case {
    std::string_view text;
    bool negative;
    std::string_view whole;
    bool point;
    std::string_view fraction;
    size_t length;
  } cases[] = {
      {"12.50", false, "12", true, "50", 5}, {"-0.5x", true, "0", true, "5", 4},
      {"+7", false, "7", false, "", 2},      {".25", false, "", true, "25", 3},
      {"3.", false, "3", true, "", 2},       {"1.2.3", false, "1", true, "2", 3},
      {"-", true, "", false, "", 1},         {"+-1", false, "", false, "", 1},
      {" 1", false, "", false, "", 0},       {"", false, "", false, "", 0},
      {"1e5", false, "1", false, "", 1},     {"\xB9", false, "", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DecimalText d = ReadDecimalText(c.text);
    EXPECT_EQ(d.negative, c.negative);
    EXPECT_EQ(d.whole, c.whole);
    EXPECT_EQ(d.point, c.point);
    EXPECT_EQ(d.fraction, c.fraction);
    EXPECT_EQ(d.length, c.length);
  }
}

// The digits are scaled by 10 to the power of places and the rest is cut, so "12.5" at 4 places is
// 125000. The int64_t bounds let the negative side reach one further than the positive, and
// leading zeros do not count toward overflow.
TEST(NumConvTest, ScaledDecimal) {
  struct Case {
    std::string_view text;
    int places;
    std::optional<int64_t> value;
  } cases[] = {
      {"12.5", 4, 125000},
      {"-12.34567", 4, -123456},  // places beyond four are cut, not rounded
      {"0.00009", 4, 0},
      {"007", 0, 7},
      {"9.99", 0, 9},
      {"922337203685477.5807", 4, INT64_MAX},
      {"922337203685477.5808", 4, std::nullopt},
      {"-922337203685477.5808", 4, INT64_MIN},
      {"-922337203685477.5809", 4, std::nullopt},
      {"99999999999999999999", 0, std::nullopt},
      {std::string_view("00000000000000000000000001"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(ScaledDecimal(ReadDecimalText(c.text), c.places, v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
  }
  // Rounds half away from zero on the first cut digit: -12.34565 gives -123457 and 0.00005 gives
  // 1. A carry past INT64_MAX or INT64_MIN fails, as 922337203685477.58075 does.
  struct RoundedCase {
    std::string_view text;
    int places;
    std::optional<int64_t> value;
  } rounded[] = {
      {"-12.34565", 4, -123457},
      {"12.34564", 4, 123456},
      {"0.00005", 4, 1},
      {"922337203685477.58074", 4, INT64_MAX},
      {"922337203685477.58075", 4, std::nullopt},
      {"-922337203685477.58085", 4, std::nullopt},
  };
  for (const RoundedCase& c : rounded) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(RoundedDecimal(ReadDecimalText(c.text), c.places, v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
  }
  // Bare decimal digits only: no sign, no blank, no empty text and nothing past INT32_MAX.
  struct DigitsCase {
    const char* text;
    std::optional<int32_t> value;
  } digits[] = {{"0042", 42},       {"2147483647", INT32_MAX}, {"2147483648", std::nullopt},
                {"", std::nullopt}, {"-1", std::nullopt},      {"1 ", std::nullopt}};
  ExpectParses<int32_t>(digits, [](std::string_view s, int32_t& v) { return DigitsValue(s, v); });
}

// Decimal text written exactly, from decimal text, scaled integers and floats.
TEST(NumConvTest, ExactDecimalText) {
  // Leading zeros, trailing fraction zeros, a plus sign and the sign of zero are dropped, and a 0
  // is added before a leading point.
  struct Case {
    std::string_view text, written;
  } texts[] = {{"-007.50", "-7.5"},
               {"-0.000", "0"},
               {".25", "0.25"},
               {"+12", "12"},
               {"12345678901234.123456", "12345678901234.123456"}};
  for (const Case& c : texts) EXPECT_EQ(DecimalToStr(ReadDecimalText(c.text)), c.written);
  // INT64_MIN is written exactly, small fractions are padded with zeros, and trailing zeros go, so
  // 1200 at 2 places is "12".
  EXPECT_EQ(ScaledToStr(INT64_MIN, 4), "-922337203685477.5808");
  EXPECT_EQ(ScaledToStr(-5, 4), "-0.0005");
  EXPECT_EQ(ScaledToStr(1200, 2), "12");
  EXPECT_EQ(ScaledToStr(7, 0), "7");
  std::string s;
  // Plain digits without an exponent, from the double's own digits: 0.1 stays "0.1" and -1e20 is
  // written out in full.
  ASSERT_TRUE(FloatToDecimalStr(0.1, s));
  EXPECT_EQ(s, "0.1");
  ASSERT_TRUE(FloatToDecimalStr(-1e20, s));
  EXPECT_EQ(s, "-100000000000000000000");
  ASSERT_TRUE(FloatToDecimalStr(12345678901234.123456, s));
  EXPECT_EQ(s, "12345678901234.123");  // the double's own digits, no more
  // Infinity and NaN have no decimal text, so both fail.
  EXPECT_FALSE(FloatToDecimalStr(HUGE_VAL, s));
  EXPECT_FALSE(FloatToDecimalStr(std::nan(""), s));
}

// All 256 bytes round-trip through UTF-16 and through UTF-8, the unassigned ones included, since
// they map to their own values.
TEST(AnsiTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(AnsiToWide("\x80\x9F\xE9"), u"\u20AC\u0178\u00E9");
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
}

// Each malformed sequence gives one U+FFFD. "\xC0\xAF" decodes to 0x2F, below the 0x80 that two
// bytes must carry, and "\xED\xA0\x80" is the surrogate D800. "\xF8" starts no sequence and costs
// one byte, so the 'z' after it survives.
TEST(AnsiTest, TextOutsideTheCodePage) {
  struct Case {
    const char* utf8;
    std::u16string wide;
  } cases[] = {
      {"\xC3", u"\uFFFD"},            // cut short
      {"\xC0\xAFx", u"\uFFFDx"},      // overlong
      {"\xED\xA0\x80x", u"\uFFFDx"},  // a surrogate
      {"a\xF8z", u"a\uFFFDz"},       {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
  // The pair U+1F600 reads as one character and gives a single '?'.
  EXPECT_EQ(WideToAnsi(u"\u4E2D\U0001F600x"), "??x");
  // The exact form refuses what the plain one turns into "?", and says which.
  struct ExactCase {
    const char* utf8;
    bool whole;
    std::string ansi;  // all of it, or the part before the first refused one
    char32_t unmapped;
  } exact[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC?", true, "caf\xE9 \x80?", 0},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       false, "", 0x141},  // Łódź
      {"ab\xF0\x9F\x98\x80", false, "ab", 0x1F600},
      {"x\xC3", false, "x", 0xFFFD},
  };
  for (const ExactCase& c : exact) {
    // out starts as "old", so each case checks that it is cleared, and unmapped stays 0 when the
    // whole text maps.
    std::string out = "old";
    char32_t unmapped = 0;
    EXPECT_EQ(Utf8ToAnsiExact(c.utf8, out, &unmapped), c.whole) << c.utf8;
    EXPECT_EQ(out, c.ansi) << c.utf8;
    EXPECT_EQ(unmapped, c.unmapped) << c.utf8;
  }
  EXPECT_EQ(UnmappedText(0x141), "U+0141");
  EXPECT_EQ(UnmappedText(0x1F600), "U+1F600");
  EXPECT_EQ(UnmappedText(0xFFFD), "U+FFFD (malformed UTF-8)");
  // A lone surrogate cannot go into UTF-8, so it comes out as the three bytes of U+FFFD.
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

// Readers walking text themselves: each step one character, a malformed
// sequence one U+FFFD that never swallows the character after it.
TEST(AnsiTest, Utf8WalkedOneCharacterAtATime) {
  // The \xC3 before 'x' is cut short and 'x' is still read. The final \x80 is a continuation byte
  // with no lead and gives U+FFFD alone.
  const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3x\x80";
  std::vector<char32_t> walked;
  for (size_t i = 0; i < text.size();) walked.push_back(NextUtf8(text, i));
  EXPECT_EQ(walked, (std::vector<char32_t>{'a', 0xE9, 0x20AC, 0x1F600, 0xFFFD, 'x', 0xFFFD}));
  std::u16string wide;
  for (const char32_t c : walked) AppendUtf16(wide, c);
  // Appending the walked code points gives exactly what Utf8ToWide builds.
  EXPECT_EQ(wide, Utf8ToWide(text));
  EXPECT_EQ(AnsiByteOf(0x20AC), '\x80');
  EXPECT_EQ(AnsiByteOf(0xE9), '\xE9');
  EXPECT_EQ(AnsiByteOf(0x141), std::nullopt);
  EXPECT_EQ(AnsiCharOf('\x80'), u'\u20AC');
  EXPECT_EQ(AnsiCharOf('\x81'), u'\x81');
}

// A surrogate pair is one character, counted and cut whole; a lone
// surrogate is one character too.
TEST(AnsiTest, Utf16CountedAndCutByCharacter) {
  struct Case {
    std::u16string wide;
    size_t characters;
    size_t units;
    std::u16string prefix;
  };
  const std::u16string pair = u"\U0001F600";
  // units is a cap in UTF-16 units. With "a", a pair and "b", 2 units end after "a" because the
  // pair ends at 3, and 3 units take the pair in. A lone pair under 1 unit gives nothing.
  const std::vector<Case> cases = {
      {u"", 0, 3, u""},
      {u"abc", 3, 2, u"ab"},
      {u"abc", 3, 9, u"abc"},
      {u"a" + pair + u"b", 3, 2, u"a"},
      {u"a" + pair + u"b", 3, 3, u"a" + pair},
      {pair, 1, 1, u""},
      {u"a\xD800", 2, 2, u"a\xD800"},
      {u"\xDC00x", 2, 1, u"\xDC00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16CharacterCount(c.wide), c.characters) << c.wide.size();
    EXPECT_EQ(Utf16Prefix(c.wide, c.units), c.prefix) << c.wide.size() << " " << c.units;
  }
}

// The code page's accented letters fold, 0xE9 with 0xC9 and 0xFF with 0x9F. 0xD7 lies outside the
// folding ranges and stays, and AsciiUpper leaves 0xE9 as it is.
TEST(AnsiTest, CaseHelpers) {
  EXPECT_TRUE(SameText("Caf\xE9", "CAF\xC9"));
  EXPECT_FALSE(SameText("abc", "abd"));
  EXPECT_FALSE(SameText("abc", "ab"));
  EXPECT_EQ(AnsiUpper("\xFF\x9A\xE9z"), "\x9F\x8A\xC9Z");
  EXPECT_EQ(AnsiLower("\x9F\x8A\xC9Z\xD7"), "\xFF\x9A\xE9z\xD7");
  EXPECT_EQ(AsciiUpper("\xE9z"), "\xE9Z");
}

// The embedded NUL needs the explicit length 6. NUL, 0x1F and 0x7F each become two uppercase hex
// digits.
TEST(AnsiTest, EscapeControlCharsEscapesEveryControlCharacter) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0\x1f\x7f", 6), "nul\\x00\\x1F\\x7F"},
      {"100% \xE9\\", "100% \xE9\\"},  // printable and code page bytes stay
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlChars(c.text), c.line) << c.line;
}

// Sameness is checked in both orders. contains asks whether b occurs in a, and an empty b always
// does.
TEST(AnsiTest, AsciiOnlyCaseBlindCompare) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool contains;  // b occurs in a
  } cases[] = {
      {"ResponseDocument", "responsedocument", true, true},
      {"x<RESPONSEDOCUMENT>y", "<responsedocument>", false, true},
      {"Caf\xE9", "CAF\xC9", false, false},    // accented letters stay apart
      {"\xC3\xA9", "\xC3\x89", false, false},  // so do UTF-8 sequences
      {"[a]", "[A]", true, true},
      {"@", "`", false, false},  // neighbours of the letters are no letters
      {"ab", "abc", false, false},
      {"abc", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(AsciiSameText(c.a, c.b), c.same);
    EXPECT_EQ(AsciiSameText(c.b, c.a), c.same);
    EXPECT_EQ(AsciiContainsText(c.a, c.b), c.contains);
  }
}

// Trim treats only bytes up to 0x20 as blank, so 0x7F and 0xA0 stay. TrimChars removes only the
// listed bytes, so " " alone leaves the tabs.
TEST(AnsiTest, TrimVariants) {
  struct Case {
    std::string text;
    std::string_view chars;  // "" for Trim
    std::string_view trimmed;
  } cases[] = {
      {" \t a b\r\n", "", "a b"},
      {std::string("\0\x1F x\x7F ", 6), "", "x\x7F"},
      {"\xA0x\xA0", "", "\xA0x\xA0"},  // a non-breaking space is text
      {" \t ", "", ""},
      {"", "", ""},
      {" \tx\t ", " ", "\tx\t"},
      {" \tx\t ", " \t", "x"},
      {"\v x\f", " \t\n\v\f\r", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.chars.empty() ? Trim(c.text) : TrimChars(c.text, c.chars), c.trimmed);
  }
  // Padding goes from the end only.
  EXPECT_EQ(TrimRightChars("  NAME   ", " "), "  NAME");
  // Text that is all padding gives an empty view.
  EXPECT_EQ(TrimRightChars("   ", " "), "");
}

// A missing expectation means that conversion must throw EVariantError. An unassigned Variant
// gives "", 0 and false, while Null refuses every conversion. True is -1 as a number, 2.5 gives 2
// and 3.5 gives 4, 1e30 has no int64 value, and the text "true" converts only to a boolean.
TEST(VariantTest, Conversions) {
  struct Case {
    Variant v;
    std::optional<std::string> text;
    std::optional<int64_t> integer;
    std::optional<double> real;
    std::optional<bool> boolean;
  } cases[] = {
      {Variant(), "", 0, 0.0, false},
      {Variant::Null(), "", std::nullopt, std::nullopt, std::nullopt},
      {Variant(true), "True", -1, -1.0, true},
      {Variant(42), "42", 42, 42.0, true},
      {Variant(2.5), "2.5", 2, 2.5, true},  // half to even
      {Variant(3.5), "3.5", 4, 3.5, true},
      {Variant(1e30), "1E30", std::nullopt, 1e30, true},
      {Variant("12"), "12", 12, 12.0, true},
      {Variant("1e30"), "1e30", std::nullopt, 1e30, true},
      {Variant("nan"), "nan", std::nullopt, std::nullopt, std::nullopt},
      {Variant("true"), "true", std::nullopt, std::nullopt, true},
      {Variant(u"\u20AC5"),
       "\x80"
       "5",
       std::nullopt, std::nullopt, std::nullopt},
      {Variant::Currency(15000), "1.5", 2, 1.5, true},
      // A currency's text is exact over its whole range.
      {Variant::Currency(INT64_MAX), "922337203685477.5807", 922337203685478, 922337203685477.5807,
       true},
      {Variant::Currency(-5), "-0.0005", 0, -0.0005, true},
      {Variant::FromInt(300, varByte), "44", 44, 44.0, true},
      {Variant::FromInt(-1, varLongWord), "4294967295", 4294967295, 4294967295.0, true},
      {Variant::Date(EncodeDate(2004, 2, 29)), "29/02/2004", 38046, 38046.0, true},
  };
  // Currency(15000) reads as 1.5, with integer 2 by half to even. FromInt(300, varByte) gives 44
  // (300 - 256), and -1 as varLongWord gives 4294967295. The text "\x80" "5" is split because
  // "\x805" would be taken as one hex escape.
  for (const Case& c : cases) {
    // Each case is labelled by type name and expected text, with "?" where AsString must throw.
    const std::string name = Variant::TypeName(c.v.type()) + " " + c.text.value_or("?");
    if (c.text) {
      EXPECT_EQ(c.v.AsString(), *c.text) << name;
    } else {
      EXPECT_THROW(c.v.AsString(), EVariantError) << name;
    }
    if (c.integer) {
      EXPECT_EQ(c.v.AsInt64(), *c.integer) << name;
    } else {
      EXPECT_THROW(c.v.AsInt64(), EVariantError) << name;
    }
    if (c.real) {
      EXPECT_EQ(c.v.AsDouble(), *c.real) << name;
    } else {
      EXPECT_THROW(c.v.AsDouble(), EVariantError) << name;
    }
    if (c.boolean) {
      EXPECT_EQ(c.v.AsBoolean(), *c.boolean) << name;
    } else {
      EXPECT_THROW(c.v.AsBoolean(), EVariantError) << name;
    }
  }
  // AsInteger refuses 2^40, a value that fits in int64_t.
  EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
  // Text dates read day/month/year, so "29/02/2004" is EncodeDate(2004, 2, 29), and 31 February is
  // no date and throws.
  EXPECT_EQ(Variant("29/02/2004").AsDate(), EncodeDate(2004, 2, 29));
  EXPECT_THROW(Variant("31/02/2004").AsDate(), EVariantError);
}

TEST(VariantTest, MarkersAndArrays) {
  EXPECT_TRUE(Variant::NotGiven().IsNotGiven());
  // NotGiven has type varError, but not every varError value is NotGiven: a plain error code 0 is
  // not.
  EXPECT_FALSE(Variant::FromInt(0, varError).IsNotGiven());
  EXPECT_EQ(Variant::NotGiven().type(), varError);

  // Three bytes with low bound 1 give high bound 3, and building the same array from a list of
  // items gives an equal Variant.
  const Variant bytes = Variant::ByteArray("\x01\x02\x03", 1);
  EXPECT_EQ(bytes.type(), varArray | varByte);
  EXPECT_EQ(bytes.array().size(), 3u);
  EXPECT_EQ(bytes.array().high_bound(), 3);
  EXPECT_EQ(Variant::Array(varByte, 1, {1, 2, 3}), bytes);

  Variant list = Variant::Array(varVariant, 0, {Variant(1), Variant("a")});
  Variant copy = list;
  copy.array().items[1] = Variant("b");  // a copy changes alone
  EXPECT_EQ(list.array().items[1], Variant("a"));
  EXPECT_FALSE(list == copy);
  // array() on a Variant that holds no array throws.
  EXPECT_THROW(Variant(1).array(), EVariantError);
}

}  // namespace
}  // namespace orva::platform

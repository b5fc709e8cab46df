// Reading data packets: the field-type table, value conversions and NULLs.
#include "bespoke/data_packet.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/error_of_for_tests.h"
#include "platform/vocabulary/field_type.h"

namespace orva::bespoke {
namespace {

using ::testing::HasSubstr;

using platform::testing::ErrorOf;

// Builds a packet with one FIELD named V and one ROW; both attribute texts are spliced in as they
// stand, so row_attrs must start with a blank or be empty, which gives a row with no value.
std::string PacketText(const std::string& field_attrs, const std::string& row_attrs) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?> <DATAPACKET Version=\"2.0\" >\r\n"
         "<METADATA>\r\n<FIELDS>\r\n<FIELD attrname=\"V\" " +
         field_attrs + "/>\r\n</FIELDS><PARAMS/>\r\n</METADATA><ROWDATA>\r\n<ROW" + row_attrs +
         "/>\r\n</ROWDATA></DATAPACKET>";
}

// A packet of one field and one row, loaded from a file in dir.
void Load(DataPacket& p, const platform::testing::TempDirForTests& dir, const std::string& field,
          const std::string& row) {
  // Writes to the same file each time, so each case replaces the previous packet.
  platform::testing::TempDirForTests::WriteFile(dir / "p.xml", PacketText(field, row));
  p.LoadFromFile(dir / "p.xml");
}

// Each case loads a fresh packet and checks both the variant type and the value of its one cell.
TEST(DataPacketTest, ConvertsEachTypeOfTheTable) {
  struct Case {
    std::string field;  // attributes of the FIELD element
    std::string row;    // attributes of the ROW element
    Variant expected;
  };
  // Edge cases: the escapes give four bytes within WIDTH 8, the tab kept; an absent V is NULL, and
  // an empty V is "" for a string but NULL otherwise; 9007199254740993 is one past 2^53, beyond
  // what a double holds exactly, so it must arrive as an integer; "-922337203685477.5808" is the
  // currency's lowest value, while the positive one is a unit above its highest and stays text;
  // Money "-1.23455" rounds to -12346 units.
  const Case cases[] = {
      {"fieldtype=\"string\" WIDTH=\"8\"", " V=\"&#163;&#009;&amp;x\"", Variant("\xA3\t&x")},
      {"fieldtype=\"string\" WIDTH=\"8\"", " V=\"\"", Variant("")},
      // A character the code page lacks makes the value wide, all kept.
      {"fieldtype=\"string\" WIDTH=\"3\"", " V=\"&#128;&#321;&#128512;\"",
       Variant(std::u16string(u"\u20ac\u0141\U0001F600"))},
      {"fieldtype=\"string\" WIDTH=\"8\"", "", Variant::Null()},
      {"fieldtype=\"i2\"", " V=\"-12\"", Variant::FromInt(-12, varSmallint)},
      {"fieldtype=\"i4\"", " V=\"2147483647\"", Variant(2147483647)},
      {"fieldtype=\"i4\"", " V=\"\"", Variant::Null()},
      {"fieldtype=\"i8\"", " V=\"9007199254740993\"", Variant(int64_t{9007199254740993})},
      {"fieldtype=\"r8\"", " V=\"2.5\"", Variant(2.5)},
      {"fieldtype=\"date\"", " V=\"20240301\"", Variant::Date(EncodeDate(2024, 3, 1))},
      {"fieldtype=\"date\"", " V=\"2024-03-01\"", Variant::Date(EncodeDate(2024, 3, 1))},
      {"fieldtype=\"dateTime\"", " V=\"2024-03-01T09:30:15.250\"",
       Variant::Date(EncodeDate(2024, 3, 1) + EncodeTime(9, 30, 15, 250))},
      // A time alone lies on the zero date.
      {"fieldtype=\"dateTime\"", " V=\" 12:00\"", Variant::Date(EncodeTime(12, 0, 0, 0))},
      {"fieldtype=\"DATETIME\"", " V=\"\"", Variant::Null()},
      {"fieldtype=\"boolean\"", " V=\"TRUE\"", Variant(true)},
      {"fieldtype=\"boolean\"", " V=\"0\"", Variant(false)},
      // Decimals exactly: a currency over its whole range, else the digits as text.
      {"fieldtype=\"fixed\"", " V=\"123456789012345.1234\"",
       Variant::Currency(1234567890123451234)},
      {"fieldtype=\"fixed\"", " V=\"-922337203685477.5808\"", Variant::Currency(INT64_MIN)},
      {"fieldtype=\"fixed\"", " V=\"922337203685477.5808\"", Variant("922337203685477.5808")},
      {"fieldtype=\"fixed\"", " V=\"0.123456\"", Variant("0.123456")},
      {"fieldtype=\"fixedFMT\" DECIMALS=\"6\"", " V=\"12345678901234.123456\"",
       Variant("12345678901234.123456")},
      {"fieldtype=\"fixedFMT\"", " V=\"-0012.500\"", Variant::Currency(-125000)},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", " V=\"922337203685477.5807\"",
       Variant::Currency(INT64_MAX)},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", " V=\"-1.23455\"", Variant::Currency(-12346)},
  };
  // One temporary directory holds the packet file of every case.
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + c.row);
    DataPacket p;
    Load(p, dir, c.field, c.row);
    // PacketText always writes one ROW, so there is exactly one record.
    ASSERT_EQ(p.RecordCount(), 1u);
    const Variant v = p.Value(0, 0);
    EXPECT_EQ(v.type(), c.expected.type());
    EXPECT_TRUE(v == c.expected) << v.AsString();
  }
}

// One packet holding every field type of the format, each read into ours.
TEST(DataPacketTest, OnePacketHoldsEveryTypeOfTheFormat) {
  // One FIELD and one ROW attribute per column; the expected field type checks the type tables,
  // the expected value checks the conversion.
  struct Column {
    std::string attrs;  // of the FIELD element
    std::string value;  // the ROW attribute's text
    TFieldType type;
    Variant expected;
  };
  // The date shared by the date and dateTime columns.
  const TDateTime day = EncodeDate(1988, 4, 27);
  // Notable columns: FixedChar keeps its trailing blank, since strings are not trimmed; the
  // DECIMALS 2 fixed value fits the currency and becomes -1234567800 units; "0.000125" has six
  // places and stays text; the Binary value and the Text memo's &#13;&#10; put a line break
  // between Base64 groups, which decoding skips; an empty TypedBinary value is NULL.
  const Column columns[] = {
      {"fieldtype=\"string\" WIDTH=\"12\"", "O&apos;Brien &#163;", ftString,
       Variant("O'Brien \xA3")},
      {"fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"3\"", "AB ", ftFixedChar,
       Variant("AB ")},
      {"fieldtype=\"string\" SUBTYPE=\"Guid\" WIDTH=\"38\"",
       "{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}", ftGuid,
       Variant("{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}")},
      // Characters beyond ANSI keep their code points in a wide string.
      {"fieldtype=\"string.uni\" WIDTH=\"5\"", "&#321;&#243;d&#378;&#8364;", ftWideString,
       Variant(std::u16string(u"\u0141\u00f3d\u017a\u20ac"))},
      {"fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"8\"", "-123456.78", ftBCD,
       Variant::Currency(-1234567800)},
      {"fieldtype=\"fixedFMT\" DECIMALS=\"6\" WIDTH=\"20\"", "0.000125", ftFMTBcd,
       Variant("0.000125")},
      {"fieldtype=\"i1\"", "-128", ftSmallint, Variant::FromInt(-128, varSmallint)},
      {"fieldtype=\"i2\"", "32767", ftSmallint, Variant::FromInt(32767, varSmallint)},
      {"fieldtype=\"i4\"", "-2147483648", ftInteger, Variant(int32_t{-2147483647 - 1})},
      {"fieldtype=\"i4\" SUBTYPE=\"Autoinc\"", "7", ftAutoInc, Variant(7)},
      {"fieldtype=\"i8\"", "9007199254740993", ftLargeint, Variant(int64_t{9007199254740993})},
      {"fieldtype=\"ui1\"", "255", ftWord, Variant::FromInt(255, varWord)},
      {"fieldtype=\"ui2\"", "65535", ftWord, Variant::FromInt(65535, varWord)},
      {"fieldtype=\"ui4\"", "4294967295", ftLargeint, Variant(int64_t{4294967295})},
      {"fieldtype=\"r4\"", "1.5", ftFloat, Variant(1.5)},
      {"fieldtype=\"r8\"", "-2.5e-3", ftFloat, Variant(-0.0025)},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", "19.99", ftCurrency, Variant::Currency(199900)},
      {"fieldtype=\"boolean\"", "FALSE", ftBoolean, Variant(false)},
      {"fieldtype=\"date\"", "19880427", ftDate, Variant::Date(day)},
      {"fieldtype=\"time\"", "13:45:30123", ftTime, Variant::Date(EncodeTime(13, 45, 30, 123))},
      {"fieldtype=\"dateTime\"", "19880427T13:45:30123", ftDateTime,
       Variant::Date(day + EncodeTime(13, 45, 30, 123))},
      {"fieldtype=\"bin.hex\" WIDTH=\"3\"", "AP9B", ftBytes,
       Variant::ByteArray(std::string("\x00\xff\x41", 3))},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", "AAEC\r\nAw==", ftBlob,
       Variant::ByteArray(std::string("\x00\x01\x02\x03", 4))},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Text\"", "TGluZSAx&#13;&#10;DQpMaW5lIDI=", ftMemo,
       Variant("Line 1\r\nLine 2")},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Formatted\"", "e1xydGY=", ftFmtMemo, Variant("{\\rtf")},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"", "R0lG", ftGraphic, Variant::ByteArray("GIF")},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"TypedBinary\"", "", ftTypedBinary, Variant::Null()},
  };
  std::string fields, row;
  // Names the fields F0, F1 and so on and writes the row attributes in the same order, so field
  // index i is column i.
  for (size_t i = 0; i < std::size(columns); ++i) {
    const std::string name = "F" + std::to_string(i);
    fields += "<FIELD attrname=\"" + name + "\" " + columns[i].attrs + "/>";
    row += " " + name + "=\"" + columns[i].value + "\"";
  }
  platform::testing::TempDirForTests dir;
  platform::testing::TempDirForTests::WriteFile(
      dir / "p.xml", "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
                         "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW" + row +
                         "/></ROWDATA></DATAPACKET>");
  DataPacket p;
  p.LoadFromFile(dir / "p.xml");
  // Fields keep their definition order, so indexes line up with the columns.
  ASSERT_EQ(p.Fields().size(), std::size(columns));
  for (size_t i = 0; i < std::size(columns); ++i) {
    const Column& c = columns[i];
    SCOPED_TRACE(c.attrs + " " + c.value);
    // FieldTypeName prints the type read when it differs.
    EXPECT_EQ(p.Fields()[i].type, c.type) << FieldTypeName(p.Fields()[i].type);
    const Variant v = p.Value(0, i);
    EXPECT_EQ(v.type(), c.expected.type());
    // Byte arrays are printed as their bytes; other values through AsString.
    EXPECT_TRUE(v == c.expected) << (v.IsArray() ? v.array().bytes : v.AsString());
  }
}

// Every packet here loads; each bad text fails only when Value reads it, with the message Value
// builds.
TEST(DataPacketTest, BadValuesFailWhenTheyAreRead) {
  struct Case {
    std::string field, row, error;
  };
  // Reasons: "40000" overflows int16_t in ParseInt; "1.005" has three places against DECIMALS 2;
  // "123.45" has five digits against WIDTH 4; Money "922337203685477.5808" is a unit past the
  // currency range; "19880427T13:45:301234" leaves four characters after the seconds; "A" is a
  // lone last character; "QQ=" is three characters, no full group; "QQ===" has three '='; "AB=C"
  // has data after padding; "&#321;&#243;d" is three characters for WIDTH 2.
  const Case cases[] = {
      {"fieldtype=\"i2\"", " V=\"40000\"", "'40000' is not a valid value for field V"},
      {"fieldtype=\"i4\"", " V=\"1.5\"", "'1.5' is not a valid value for field V"},
      {"fieldtype=\"r8\"", " V=\"nan\"", "'nan' is not a valid value for field V"},
      {"fieldtype=\"date\"", " V=\"20240231\"", "'20240231' is not a valid value for field V"},
      {"fieldtype=\"boolean\"", " V=\"yes\"", "'yes' is not a valid value for field V"},
      {"fieldtype=\"string\" WIDTH=\"2\"", " V=\"abc\"",
       "Value of field V is longer than its width 2"},
      {"fieldtype=\"string\" WIDTH=\"2\"", " V=\"&#321;&#243;d\"",
       "Value of field V is longer than its width 2"},
      {"fieldtype=\"string.uni\" WIDTH=\"2\"", " V=\"&#321;&#243;d\"",
       "Value of field V is longer than its width 2"},
      {"fieldtype=\"i1\"", " V=\"128\"", "'128' is not a valid value for field V"},
      {"fieldtype=\"ui1\"", " V=\"-1\"", "'-1' is not a valid value for field V"},
      {"fieldtype=\"ui4\"", " V=\"4294967296\"", "'4294967296' is not a valid value for field V"},
      {"fieldtype=\"r4\"", " V=\"1e39\"", "'1e39' is not a valid value for field V"},
      {"fieldtype=\"fixed\" DECIMALS=\"2\"", " V=\"1.005\"",
       "'1.005' is not a valid value for field V"},
      {"fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"4\"", " V=\"123.45\"",
       "'123.45' is not a valid value for field V"},
      {"fieldtype=\"fixedFMT\"", " V=\"1,5\"", "'1,5' is not a valid value for field V"},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", " V=\"922337203685477.5808\"",
       "'922337203685477.5808' is not a valid value for field V"},
      {"fieldtype=\"r8\" SUBTYPE=\"Money\"", " V=\"-922337203685477.58085\"",
       "'-922337203685477.58085' is not a valid value for field V"},
      {"fieldtype=\"time\"", " V=\"24:00:00000\"",
       "'24:00:00000' is not a valid value for field V"},
      {"fieldtype=\"dateTime\"", " V=\"19880427T13:45:301234\"",
       "'19880427T13:45:301234' is not a valid value for field V"},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", " V=\"A\"",
       "'A' is not a valid value for field V"},
      // Botan's decoder alone would take these: padding out of place or
      // too long, a character outside the alphabet.
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", " V=\"AB=C\"",
       "'AB=C' is not a valid value for field V"},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", " V=\"QQ===\"",
       "'QQ===' is not a valid value for field V"},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", " V=\"QQ=\"",
       "'QQ=' is not a valid value for field V"},
      {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", " V=\"Q!==\"",
       "'Q!==' is not a valid value for field V"},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + c.row);
    DataPacket p;
    Load(p, dir, c.field, c.row);
    // The error text is compared whole, so the field name and quoting must match exactly.
    EXPECT_EQ(ErrorOf([&] { p.Value(0, 0); }), c.error);
  }
}

// Packets refused while loading: an unknown type or SUBTYPE, a bad DECIMALS, a string without
// WIDTH, a row value of no field, text that is no XML, and a missing file.
TEST(DataPacketTest, PacketsThatCannotBeReadFailTheLoad) {
  struct Case {
    std::string text, error;
  };
  // Messages are matched as substrings because each begins with "Invalid data packet " and the
  // path; the unclosed last text fails in pugixml, and only that prefix is checked.
  const Case cases[] = {
      {PacketText("fieldtype=\"money\"", ""), "field V has the unknown type 'money'"},
      {PacketText("fieldtype=\"bin.hex\" SUBTYPE=\"Sound\"", ""),
       "field V has the unknown type 'bin.hex' SUBTYPE 'Sound'"},
      {PacketText("fieldtype=\"fixed\" DECIMALS=\"two\"", ""),
       "field V has the invalid DECIMALS 'two'"},
      {PacketText("fieldtype=\"string.uni\"", ""), "string field V needs a WIDTH above 0"},
      {PacketText("fieldtype=\"string\"", ""), "string field V needs a WIDTH above 0"},
      {PacketText("fieldtype=\"i4\"", " W=\"1\""), "row 1 has the value W of no field"},
      {"<DATAPACKET><ROWDATA>", "Invalid data packet "},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::testing::TempDirForTests::WriteFile(dir / "p.xml", c.text);
    // A new DataPacket for each case, so no case sees another's fields.
    DataPacket p;
    EXPECT_THAT(ErrorOf([&] { p.LoadFromFile(dir / "p.xml"); }), HasSubstr(c.error));
  }
  DataPacket p;
  // A path with nothing at it gets the short message, with no reason appended.
  EXPECT_EQ(ErrorOf([&] { p.LoadFromFile(dir / "missing.xml"); }),
            "Cannot open file \"" + (dir / "missing.xml") + "\"");
}

}  // namespace
}  // namespace orva::bespoke

// Reading data packets: the field-type table, value conversions and NULLs.
#include "bespoke/data_packet.h"

#include <string>

#include "platform/error_of_for_tests.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/datetime.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::bespoke {
namespace {

using ::testing::HasSubstr;

using platform::testing::ErrorOf;

std::string PacketText(const std::string& field_attrs, const std::string& row_attrs) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?> <DATAPACKET Version=\"2.0\" >\r\n"
         "<METADATA>\r\n<FIELDS>\r\n<FIELD attrname=\"V\" " +
         field_attrs + "/>\r\n</FIELDS><PARAMS/>\r\n</METADATA><ROWDATA>\r\n<ROW" + row_attrs +
         "/>\r\n</ROWDATA></DATAPACKET>";
}

// A packet of one field and one row, loaded from a file in dir.
void Load(DataPacket& p, const platform::testing::TempDirForTests& dir, const std::string& field,
          const std::string& row) {
  platform::testing::TempDirForTests::WriteFile(dir / "p.xml", PacketText(field, row));
  p.LoadFromFile(dir / "p.xml");
}

TEST(DataPacketTest, ConvertsEachTypeOfTheTable) {
  struct Case {
    std::string field;  // attributes of the FIELD element
    std::string row;    // attributes of the ROW element
    Variant expected;
  };
  const Case cases[] = {
      {"fieldtype=\"string\" WIDTH=\"8\"", " V=\"&#163;&#009;&amp;x\"", Variant("\xA3\t&x")},
      {"fieldtype=\"string\" WIDTH=\"8\"", " V=\"\"", Variant("")},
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
      // A zero date blanked by the splitter leaves the time on the zero date.
      {"fieldtype=\"dateTime\"", " V=\" 12:00\"", Variant::Date(EncodeTime(12, 0, 0, 0))},
      {"fieldtype=\"DATETIME\"", " V=\"\"", Variant::Null()},
      {"fieldtype=\"boolean\"", " V=\"TRUE\"", Variant(true)},
      {"fieldtype=\"boolean\"", " V=\"0\"", Variant(false)},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + c.row);
    DataPacket p;
    Load(p, dir, c.field, c.row);
    ASSERT_EQ(p.RecordCount(), 1u);
    const Variant v = p.Value(0, 0);
    EXPECT_EQ(v.type(), c.expected.type());
    EXPECT_TRUE(v == c.expected) << v.AsString();
  }
}

TEST(DataPacketTest, BadValuesFailWhenTheyAreRead) {
  struct Case {
    std::string field, row, error;
  };
  const Case cases[] = {
      {"fieldtype=\"i2\"", " V=\"40000\"", "'40000' is not a valid value for field V"},
      {"fieldtype=\"i4\"", " V=\"1.5\"", "'1.5' is not a valid value for field V"},
      {"fieldtype=\"r8\"", " V=\"nan\"", "'nan' is not a valid value for field V"},
      {"fieldtype=\"date\"", " V=\"20240231\"", "'20240231' is not a valid value for field V"},
      {"fieldtype=\"boolean\"", " V=\"yes\"", "'yes' is not a valid value for field V"},
      {"fieldtype=\"string\" WIDTH=\"2\"", " V=\"abc\"",
       "Value of field V is longer than its width 2"},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + c.row);
    DataPacket p;
    Load(p, dir, c.field, c.row);
    EXPECT_EQ(ErrorOf([&] { p.Value(0, 0); }), c.error);
  }
}

TEST(DataPacketTest, PacketsThatCannotBeReadFailTheLoad) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {PacketText("fieldtype=\"money\"", ""), "field V has the unknown type 'money'"},
      {PacketText("fieldtype=\"string\"", ""), "string field V needs a WIDTH above 0"},
      {PacketText("fieldtype=\"i4\"", " W=\"1\""), "row 1 has the value W of no field"},
      {"<DATAPACKET><ROWDATA>", "Invalid data packet "},
  };
  platform::testing::TempDirForTests dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::testing::TempDirForTests::WriteFile(dir / "p.xml", c.text);
    DataPacket p;
    EXPECT_THAT(ErrorOf([&] { p.LoadFromFile(dir / "p.xml"); }), HasSubstr(c.error));
  }
  DataPacket p;
  EXPECT_EQ(ErrorOf([&] { p.LoadFromFile(dir / "missing.xml"); }),
            "Cannot open file \"" + (dir / "missing.xml") + "\"");
}

}  // namespace
}  // namespace orva::bespoke

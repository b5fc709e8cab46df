/*
 * Tests that TDAMemoryDataset returns each stored variant unchanged, with the same type and value,
 * both through Rows() and through the cursor. They also check that rows of the wrong width are
 * refused without leaving cells behind.
 */
#include "wire/dastream/da_memory_dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wire/wire_errors.h"

namespace orva::wire::dastream {
namespace {

// The fields' declared type does not limit what a memory dataset holds, so one string-typed helper
// serves every test.
TDAField Field(const std::string& name) {
  return ResultField(name, ftString, 0);
}

// Every kind of variant comes back out as it went in (type and value), from
// Rows() and through the cursor, in rows where texts of other values sit
// between it and the start of the dataset's text store.
TEST(MemoryDataset, EveryKindOfValueComesBackAsItWent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Variant> values = {
      Variant(),
      Variant::Null(),
      Variant(-5, varShortInt),
      Variant(200, varByte),
      Variant(-30000, varSmallint),
      Variant(65000, varWord),
      Variant(std::numeric_limits<int32_t>::min()),
      Variant(int64_t{4000000000}, varLongWord),
      Variant(std::numeric_limits<int64_t>::min()),
      Variant(true),
      Variant(false),
      Variant::Currency(-123456789012345),
      Variant::Single(1.5f),
      Variant(-0.1),
      Variant(nan),
      Variant::Date(40000.25),
      Variant::Date(-693593.5),
      Variant(""),
      Variant("O'Brien \"q\"\ttab"),
      Variant("\xE9t\xE9 \xA3"),
      Variant(std::string(100000, 'x') + "end"),
      Variant(std::u16string()),
      Variant(std::u16string(u"\u0416 \U0001F600 \u00E9")),
      Variant::ByteArray(std::string("\0\x01\xFF", 3)),
      Variant::NotGiven(),
      Variant::Array(varVariant, 1, {Variant(1), Variant("a")}),
  };
  TDAMemoryDataset ds("D", {Field("A"), Field("B")});
  for (size_t i = 0; i < values.size(); ++i) {
    // Row i holds value i and value i+1, wrapping to value 0 for the last row, so each value is
    // stored in both columns.
    ds.AddRow({values[i], values[(i + 1) % values.size()]});
  }
  ASSERT_EQ(ds.Rows().size(), values.size());
  ds.Open();
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    const Variant& second = values[(i + 1) % values.size()];
    // Each value is read four ways: both columns through Rows() and both through the cursor, which
    // sits on row i.
    for (const auto& [got, want] :
         {std::pair{ds.Rows()[i][0], values[i]}, std::pair{ds.Rows()[i][1], second},
          std::pair{ds.FieldValue(0), values[i]}, std::pair{ds.FieldValue(1), second}}) {
      EXPECT_EQ(got.type(), want.type());
      EXPECT_EQ(got, want);
    }
    // FieldIsNull must be true for both empty and null cells.
    EXPECT_EQ(ds.FieldIsNull(0), values[i].IsEmptyOrNull());
    ds.Next();
  }
  EXPECT_TRUE(ds.Eof());
  // Row 3 as copied out by Values() holds values 3 and 4.
  EXPECT_EQ(ds.Rows().Values()[3], (std::vector<Variant>{values[3], values[4]}));
}

TEST(MemoryDataset, RowsOfTheWrongWidthAreRefusedAndLeaveNoTrace) {
  TDAMemoryDataset ds("D", {Field("A"), Field("B")});
  ds.AddRow({Variant("kept"), Variant(1)});
  // The one-value row is refused before any cell is written.
  EXPECT_THROW(ds.AddRow({Variant("x")}), EDAException);
  ds.PutText("half");
  // With two fields a single Put leaves the row short, and EndRow drops it.
  EXPECT_THROW(ds.EndRow(), EDAException);
  ds.PutText("begun");
  // CancelRow drops the begun row without an error.
  ds.CancelRow();
  ds.AddRow({Variant("next"), Variant::Null()});
  // Only the kept row and the next one count, so the next row is index 1.
  ASSERT_EQ(ds.Rows().size(), 2u);
  EXPECT_EQ(ds.Rows()[1][0], Variant("next"));
  EXPECT_TRUE(ds.Rows()[1][1].IsNull());
  // New fields clear every row.
  ds.SetFields({Field("C")});
  EXPECT_TRUE(ds.Rows().empty());
}

}  // namespace
}  // namespace orva::wire::dastream

/*
 * Checks, case by case, that ConvertToFieldType gives each field type its variant type and turns
 * Null and Empty into Null. It also checks that bad text, an integer past int32 and a float past
 * the currency range raise EDatabaseError.
 */
#include "data/field.h"

#include <gtest/gtest.h>

#include "data/data_error.h"

namespace orva::data {
namespace {

TEST(FieldConversionTest, ValuesTakeTheVariantTypeOfTheField) {
  struct Case {
    Variant in;
    TFieldType type;
    Variant out;
  };
  // Rounding cases: 12.6 as ftSmallint gives 13, and 1.23456 as ftBCD scales to 12345.6 and rounds
  // to 12346 currency units.
  const Case cases[] = {
      {Variant("12"), ftInteger, Variant(12)},
      {Variant(12.6), ftSmallint, Variant(13)},
      {Variant(7), ftLargeint, Variant(int64_t{7})},
      {Variant(7), ftString, Variant("7")},
      {Variant(u"wide"), ftString, Variant("wide")},
      {Variant("ansi"), ftWideString, Variant(u"ansi")},
      {Variant(1.25), ftCurrency, Variant::Currency(12500)},
      {Variant(1.23456), ftBCD, Variant::Currency(12346)},
      {Variant(int64_t{3}), ftFloat, Variant(3.0)},
      {Variant(40000.5), ftDateTime, Variant::Date(40000.5)},
      {Variant(1), ftBoolean, Variant(true)},
      {Variant("ab"), ftBlob, Variant::ByteArray("ab")},
      {Variant::ByteArray("ab"), ftMemo, Variant("ab")},
      {Variant::Null(), ftInteger, Variant::Null()},
      {Variant(), ftString, Variant::Null()},
  };
  for (const Case& c : cases) {
    // Names the field type in any failure message, since the cases share one loop.
    SCOPED_TRACE(FieldTypeName(c.type));
    EXPECT_EQ(ConvertToFieldType(c.in, c.type), c.out);
  }
  EXPECT_THROW(ConvertToFieldType(Variant("x1"), ftInteger), EDatabaseError);
  // 1 << 40 is past the int32 range that ftInteger holds.
  EXPECT_THROW(ConvertToFieldType(Variant(int64_t{1} << 40), ftInteger), EDatabaseError);
  EXPECT_THROW(ConvertToFieldType(Variant(1e300), ftCurrency), EDatabaseError);
}

}  // namespace
}  // namespace orva::data

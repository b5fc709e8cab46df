/*
 * Checks that the text, the numeric fields and the memory bytes describe the same GUID. It also
 * checks that malformed text is refused, and that new GUIDs are version 4 values that print and
 * parse back unchanged.
 */
#include "platform/vocabulary/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/vocabulary/datetime.h"

namespace orva::platform {
namespace {

TEST(GuidTest, TextAndMemoryForms) {
  // Lower-case input is accepted, and GuidToString prints it back in upper case.
  const TGUID g = StringToGuid("{4cf12256-80b5-49f9-ab20-983e7f21a8c1}");
  EXPECT_EQ(g.d1, 0x4CF12256u);
  EXPECT_EQ(g.d2, 0x80B5);
  EXPECT_EQ(g.d3, 0x49F9);
  EXPECT_EQ(g.d4[0], 0xAB);
  EXPECT_EQ(g.d4[7], 0xC1);
  EXPECT_EQ(GuidToString(g), "{4CF12256-80B5-49F9-AB20-983E7F21A8C1}");
  // d1, d2 and d3 appear with their bytes reversed; d4 stays in order.
  const std::array<uint8_t, 16> bytes = {0x56, 0x22, 0xF1, 0x4C, 0xB5, 0x80, 0xF9, 0x49,
                                         0xAB, 0x20, 0x98, 0x3E, 0x7F, 0x21, 0xA8, 0xC1};
  EXPECT_EQ(GuidToBytes(g), bytes);
  EXPECT_EQ(GuidFromBytes(bytes), g);
}

TEST(GuidTest, RejectsMalformedText) {
  const char* bad[] = {"",
                       "4CF12256-80B5-49F9-AB20-983E7F21A8C1",
                       "{4CF12256-80B5-49F9-AB20-983E7F21A8C}",
                       "{4CF12256-80B5-49F9-AB20-983E7F21A8C1",
                       "(4CF12256-80B5-49F9-AB20-983E7F21A8C1)",
                       "{4CF12256X80B5-49F9-AB20-983E7F21A8C1}",
                       "{4CF12256-80B5-49F9-AB20-983E7F21A8CG}"};
  for (const char* s : bad) {
    TGUID g;
    EXPECT_FALSE(TryStringToGuid(s, g)) << s;
  }
  EXPECT_THROW(StringToGuid("x"), EConvertError);
}

TEST(GuidTest, NewGuidsAreDistinctVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const TGUID g = NewGuid();
    // The version sits in the top four bits of d3.
    EXPECT_EQ(g.d3 >> 12, 4);
    EXPECT_EQ(StringToGuid(GuidToString(g)), g);
    seen.insert(GuidToString(g));
  }
  // All 100 texts are distinct.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_TRUE(TGUID().IsNull());
}

}  // namespace
}  // namespace orva::platform

/*
 * Checks that EMISLogin::Parse reads each token by its position, with missing tokens empty,
 * unreadable integers 0 and tokens past the ninth dropped. Also checks that TryDecimalToInt
 * accepts only an optional sign followed by digits that fit in 32 bits.
 */
#include "emis/plugin/emis_login.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orva::emis::plugin {
namespace {

TEST(EMISLoginTest, TokensByPosition) {
  struct Case {
    std::string text;
    int32_t init1, init6;
    std::string init2, user, password;
  };
  // "EMIS" alone is a single token, so it lands in init1, which reads as 0 because it is not a
  // number, and every later field stays empty.
  const Case cases[] = {
      {"3~EMIS~b~c~d~7~seven~USER~PW", 3, 7, "EMIS", "USER", "PW"},
      {"x~EMIS~~~~y~~U", 0, 0, "EMIS", "U", ""},                    // bad integers are 0
      {"1~EMIS~b~c~d~2~z~U~P~extra~more", 1, 2, "EMIS", "U", "P"},  // beyond nine ignored
      {"EMIS", 0, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const EMISLogin l = EMISLogin::Parse(c.text);
    EXPECT_EQ(l.init1, c.init1);
    EXPECT_EQ(l.init6, c.init6);
    EXPECT_EQ(l.init2, c.init2);
    EXPECT_EQ(l.user, c.user);
    EXPECT_EQ(l.password, c.password);
  }
}

TEST(EMISLoginTest, DecimalIntegersOnly) {
  struct Case {
    std::string text;
    bool ok;
    int32_t value;
  };
  // 2147483647 is the largest value accepted. 2147483648, one more, already fails instead of
  // wrapping, and a leading space or a "$" prefix fails as well.
  const Case cases[] = {{"12", true, 12},         {"-5", true, -5},
                        {"+7", true, 7},          {"2147483647", true, INT32_MAX},
                        {"", false, 0},           {"-", false, 0},
                        {"1a", false, 0},         {" 1", false, 0},
                        {"$1F", false, 0},        {"2147483648", false, 0},
                        {"99999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 0;
    EXPECT_EQ(TryDecimalToInt(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace orva::emis::plugin

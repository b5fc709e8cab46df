/*
 * Checks the SQL literal helpers: table-driven cases for text quoting and date reordering, and
 * plain tests for float text under a decimal-comma locale, at the ends of the double range and for
 * non-finite input.
 */
#include "emis/plugin/sql_literals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {
namespace {

// One text case: the input, the width limit (0 for none) and the expected literal.
struct QuoteCase {
  std::string value;
  int32_t width;
  std::string text;
};

class QuoteSQLTextTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteSQLTextTest, Literal) {
  EXPECT_EQ(QuoteSQLText(GetParam().value, GetParam().width), GetParam().text);
}

// "ab'cd" shows the cut happening before doubling; the empty value gives NULL whatever the width.
INSTANTIATE_TEST_SUITE_P(
    Values, QuoteSQLTextTest,
    ::testing::Values(QuoteCase{"O'Brien", 0, "'O''Brien'"}, QuoteCase{"abcdef", 3, "'abc'"},
                      QuoteCase{"ab'cd", 3, "'ab'''"}, QuoteCase{"say \"x\"", 0, "'say \"x\"'"},
                      QuoteCase{"", 5, "NULL"}, QuoteCase{"abc", 10, "'abc'"}));

struct DateCase {
  std::string text;
  common::TIntDBType db_type;
  std::string literal;
};

class QuoteSQLDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(QuoteSQLDateTest, Literal) {
  EXPECT_EQ(QuoteSQLDate(GetParam().text, GetParam().db_type), GetParam().literal);
}

// The ISO-shaped text is cut by position: day "20", month "6-", year "2-25", hence '6-/20/2-25';
// the 19-character date and time gives NULL by length alone.
INSTANTIATE_TEST_SUITE_P(
    Values, QuoteSQLDateTest,
    ::testing::Values(DateCase{"25/12/2006", common::TIntDBType::dbInterBase, "'12/25/2006'"},
                      DateCase{"25/12/2006", common::TIntDBType::dbSQLServer, "'12/25/2006'"},
                      DateCase{"25/12/2006", common::TIntDBType::dbSQLServerUK, "'25.12.2006'"},
                      DateCase{"2006-12-25", common::TIntDBType::dbInterBase, "'6-/20/2-25'"},
                      DateCase{"", common::TIntDBType::dbInterBase, "NULL"},
                      DateCase{"25/12/2006 10:00:00", common::TIntDBType::dbInterBase, "NULL"}));

TEST(SQLFloatTest, PointWhateverTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale may return null, or text the next call overwrites, so the name is copied before
  // switching.
  std::string saved = old == nullptr ? "C" : old;
  // A locale with a decimal comma, where one is installed.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Where de_DE is not installed the switch fails and these checks run in the saved locale.
  EXPECT_EQ(SQLFloat(142.5, "F"), "142.50");
  EXPECT_EQ(SQLFloat(0, "F"), "0.00");
  EXPECT_EQ(SQLFloat(-1.005, "F"), "-1.00");
  // EXPECT_EQ does not end the test, so the locale is restored even after a mismatch.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SQLFloatTest, EveryFiniteValueIsWrittenExactly) {
  EXPECT_EQ(SQLFloat(1e70, "F"),
            "10000000000000000725314363815292351261583744096465219555182101554790400.00");
  // The most negative double gives 313 characters, within the 320-byte buffer.
  const std::string largest = SQLFloat(-1.7976931348623157e308, "F");
  EXPECT_EQ(largest.size(), 313u);  // sign, 309 digits, point, two decimals
  EXPECT_EQ(largest.substr(0, 8), "-1797693");
  // 1e-300 rounds to zero at two decimals.
  EXPECT_EQ(SQLFloat(1e-300, "F"), "0.00");
  EXPECT_EQ(SQLFloat(123456789012.5, "F"), "123456789012.50");
}

TEST(SQLFloatTest, NonFiniteValuesFailNamingTheField) {
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    try {
      SQLFloat(v, "NUMERICVALUE");
      // Reached only when no exception was raised; the message shows the value that got through.
      FAIL() << v;
    } catch (const EEMISPluginError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("NUMERICVALUE is not a finite number"));
    }
  }
}

}  // namespace
}  // namespace orva::emis::plugin
